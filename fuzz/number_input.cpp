// The numbers a user types into the item dialogs and the table's id cells. Whatever reads as an
// integer reads back from its own decimal text and as the same value when read as a price; a
// finite price reads back from the text the table shows for it.
#include "gui/widgets/number_input.h"

#include <QString>
#include <cmath>
#include <cstdint>

#include "common/number_text.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const std::optional<std::int64_t> integer = integer_input(text);
    const std::optional<double> price = float_input(text);
    if (integer) {
        FUZZ_CHECK(integer_input(QString::number(*integer)) == integer);
        FUZZ_CHECK(price && *price == static_cast<double>(*integer));
    }
    if (price && !std::isnan(*price)) {
        const std::optional<double> again =
            float_input(QString::fromStdString(number_text(*price)));
        FUZZ_CHECK(again && *again == *price && std::signbit(*again) == std::signbit(*price));
    }
    return 0;
}
