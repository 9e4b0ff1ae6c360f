#include "gui/window/file_commands.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>

#include "core/items/column_titles.h"
#include "core/platform/files.h"
#include "core/text/csv_text.h"
#include "gui/table/item_table_model.h"
#include "gui/widgets/message_boxes.h"
#include "gui/widgets/wait_cursor.h"
#include "gui/window/current_store.h"

namespace {

// Paths go to the file system in its own encoding.
std::string local_path(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString from_utf8(const std::string& text) { return QString::fromStdString(text); }

// The kept copy lies beside inventory.db; the user is told where that is in full.
QString absolute_path(const std::string& path) {
    return QFileInfo(QFile::decodeName(path.c_str())).absoluteFilePath();
}

CsvRecord csv_header() { return CsvRecord(column_titles.begin(), column_titles.end()); }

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

FileCommands::FileCommands(QWidget* window, CurrentStore& store, const ItemTableModel& model,
                           std::function<void()> reload)
    : window_(window), store_(store), model_(model), reload_(std::move(reload)) {}

void FileCommands::backup_data() {
    bool accepted = false;
    const QString filename = QInputDialog::getText(
        window_, "バックアップ", "ファイル名を入力:", QLineEdit::Normal, QString(), &accepted);
    if (!accepted || filename.isEmpty()) return;
    if (!store_.renew(window_)) return;

    const bool done = with_wait_cursor(
        [&] { return store_.db().backup_data(local_path(filename), store_.organization_id()); });
    if (done) {
        show_information(window_, "成功", QString("%1 にバックアップしました。").arg(filename));
    } else {
        show_error(window_, "エラー",
                   "バックアップに失敗しました: " + from_utf8(store_.db().last_error()));
    }
}

void FileCommands::restore_data() {
    const QString filename =
        QFileDialog::getOpenFileName(window_, "復旧ファイルを選択", QString(), "*");
    if (filename.isEmpty()) return;
    const bool keep_original = asks_to_keep_original(window_);
    if (!store_.renew(window_)) return;

    const bool done = with_wait_cursor(
        [&] { return store_.db().restore_data(local_path(filename), !keep_original); });
    const std::string error = store_.db().last_error();
    const std::string kept = store_.db().kept_copy();
    reload_();
    if (!done) {
        show_error(window_, "エラー", "復元に失敗しました: " + from_utf8(error));
        return;
    }
    QString message = QString("%1 から復旧しました。").arg(filename);
    if (!kept.empty())
        message += QString("\n元のデータは %1 に保存しました。").arg(absolute_path(kept));
    show_information(window_, "成功", message);
}

void FileCommands::export_to_csv() {
    const QString filename =
        QFileDialog::getSaveFileName(window_, "CSVファイルを保存", QString(), "CSV Files (*.csv)");
    if (filename.isEmpty()) return;

    const Status written = replace_file_atomically(local_path(filename),
                                                   csv_text(csv_header(), displayed_rows(model_)));
    if (!written) {
        show_error(window_, "エラー",
                   "CSVファイルの書き込みに失敗しました: " + from_utf8(written.error()));
        return;
    }
    show_information(window_, "成功", QString("%1 にエクスポートしました。").arg(filename));
}
