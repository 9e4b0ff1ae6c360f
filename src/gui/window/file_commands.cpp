// The file menu: backup and restore of the local database file, and the CSV export of the table
// as it is displayed.
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>

#include "core/platform/files.h"
#include "core/text/csv_text.h"
#include "gui/table/item_table_model.h"
#include "gui/widgets/message_boxes.h"
#include "gui/window/inventory_app.h"

namespace {

// Paths go to the file system in its own encoding.
std::string local_path(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString from_utf8(const std::string& text) { return QString::fromStdString(text); }

// The kept copy lies beside inventory.db; the user is told where that is in full.
QString absolute_path(const std::string& path) {
    return QFileInfo(QFile::decodeName(path.c_str())).absoluteFilePath();
}

const CsvRecord& csv_header() {
    static const CsvRecord header{std::string("ID"), std::string("商品名"), std::string("数量"),
                                  std::string("価格")};
    return header;
}

// Every row as displayed, edited cells included; a cell that holds nothing gives an empty field.
std::vector<CsvRecord> displayed_rows(const ItemTableModel& model) {
    std::vector<CsvRecord> rows;
    rows.reserve(static_cast<std::size_t>(model.rowCount()));
    for (int row = 0; row < model.rowCount(); ++row) {
        CsvRecord record;
        record.reserve(ItemTableModel::column_count);
        for (int column = 0; column < ItemTableModel::column_count; ++column) {
            const std::optional<QString> text = model.cell(row, column);
            record.push_back(text ? CsvField(text->toStdString()) : CsvField());
        }
        rows.push_back(std::move(record));
    }
    return rows;
}

// Yes or No; No is the default and also what Escape answers.
bool asks_to_keep_original(QWidget* parent) {
    return ask_yes_no(parent, "復旧確認", "元のデータを残しますか？", QMessageBox::No) ==
           QMessageBox::Yes;
}

}  // namespace

void InventoryApp::backup_data() {
    bool accepted = false;
    const QString filename = QInputDialog::getText(
        this, "バックアップ", "ファイル名を入力:", QLineEdit::Normal, QString(), &accepted);
    if (!accepted || filename.isEmpty()) return;
    if (!renew_store()) return;

    const bool done = with_wait_cursor(
        [&] { return db_->backup_data(local_path(filename), current_organization_id_); });
    if (done) {
        show_information(this, "成功", QString("%1 にバックアップしました。").arg(filename));
    } else {
        show_error(this, "エラー", "バックアップに失敗しました: " + from_utf8(db_->last_error()));
    }
}

void InventoryApp::restore_data() {
    const QString filename =
        QFileDialog::getOpenFileName(this, "復旧ファイルを選択", QString(), "*");
    if (filename.isEmpty()) return;
    const bool keep_original = asks_to_keep_original(this);
    if (!renew_store()) return;

    const bool done =
        with_wait_cursor([&] { return db_->restore_data(local_path(filename), !keep_original); });
    const std::string error = db_->last_error();
    const std::string kept = db_->kept_copy();
    load_items();
    if (!done) {
        show_error(this, "エラー", "復元に失敗しました: " + from_utf8(error));
        return;
    }
    QString message = QString("%1 から復旧しました。").arg(filename);
    if (!kept.empty())
        message += QString("\n元のデータは %1 に保存しました。").arg(absolute_path(kept));
    show_information(this, "成功", message);
}

void InventoryApp::export_to_csv() {
    const QString filename =
        QFileDialog::getSaveFileName(this, "CSVファイルを保存", QString(), "CSV Files (*.csv)");
    if (filename.isEmpty()) return;

    const Status written = replace_file_atomically(local_path(filename),
                                                   csv_text(csv_header(), displayed_rows(*model_)));
    if (!written) {
        show_error(this, "エラー",
                   "CSVファイルの書き込みに失敗しました: " + from_utf8(written.error()));
        return;
    }
    show_information(this, "成功", QString("%1 にエクスポートしました。").arg(filename));
}
