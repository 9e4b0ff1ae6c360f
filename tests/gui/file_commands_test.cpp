#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QMessageBox>
#include <QTableView>
#include <filesystem>
#include <regex>

#include "core/store/database.h"
#include "support/core/work_dir.h"
#include "support/gui/app_fixture.h"
#include "support/gui/modal_script.h"

namespace {

const QString kCsvTitle = "CSVファイルを保存";
const QString kCsvFilter = "CSV Files (*.csv)";
const QString kRestoreTitle = "復旧ファイルを選択";
const QString kKeepQuestion = "元のデータを残しますか？";

class FileCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override { app_ = start_app(); }

    // Items go in through a store of their own, as another program run would add them.
    void add_items(const std::vector<std::tuple<std::string, std::int64_t, double>>& items) {
        Database store;
        for (const auto& [name, quantity, price] : items)
            ASSERT_TRUE(store.add_item(name, quantity, price)) << store.last_error();
    }

    QAbstractItemModel* model() const { return app_->findChild<QTableView*>("table")->model(); }

    std::vector<QStringList> shown_rows() const {
        std::vector<QStringList> rows;
        for (int row = 0; row < model()->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < model()->columnCount(); ++column)
                cells << model()->index(row, column).data().toString();
            rows.push_back(cells);
        }
        return rows;
    }

    // The kept copies of inventory.db in the working directory.
    std::vector<std::string> kept_copies() const {
        static const std::regex pattern(R"(inventory_\d{8}_\d{6}\.db)");
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            const std::string name = entry.path().filename().string();
            if (std::regex_match(name, pattern)) names.push_back(name);
        }
        return names;
    }

    void restore_without_keeping(bool escape);

    WorkDir dir_;
    std::unique_ptr<InventoryApp> app_;
};

// An error box whose text starts with the prefix; its whole text is kept for later checks.
void expect_error_box(ModalScript& script, const QString& prefix, QString* text) {
    script.dialog<QMessageBox>([prefix, text](QMessageBox* box) {
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(box->windowTitle(), "エラー");
        EXPECT_TRUE(box->text().startsWith(prefix)) << box->text().toStdString();
        EXPECT_GT(box->text().size(), prefix.size()) << "no failure text";
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        *text = box->text();
        box->accept();
    });
}

void expect_success_box(ModalScript& script, const QString& text) {
    script.message_box(QMessageBox::Information, "成功", text, QMessageBox::Ok);
}

TEST_F(FileCommandsTest, BackupUnderBareNameLandsInWorkingDirectory) {
    add_items({{"りんご", 3, 1.5}});
    ModalScript script;
    script.text_prompt("バックアップ", "ファイル名を入力:", QLineEdit::Normal, QString("copy.db"));
    expect_success_box(script, "copy.db にバックアップしました。");
    app_->backup_data();
    script.expect_done();

    ASSERT_TRUE(file_exists(dir_.file("copy.db")));
    EXPECT_EQ(read_bytes(dir_.file("copy.db")), read_bytes(dir_.file("inventory.db")));
}

// Names and paths that look like markup are shown as typed (the script checks the plain text
// format of every box).
TEST_F(FileCommandsTest, NamesAndPathsInTheBoxesAreShownAsTyped) {
    add_items({{"りんご", 3, 1.5}});
    const QString folder = "<b>d&amp; e";
    std::filesystem::create_directory(folder.toStdString());
    const QString backup = folder + "/<i>b&1.db";
    const QString csv = QString::fromStdString(dir_.path()) + "/" + folder + "/<u>c&.csv";
    ModalScript script;
    script.text_prompt("バックアップ", "ファイル名を入力:", QLineEdit::Normal, backup);
    expect_success_box(script, backup + " にバックアップしました。");
    app_->backup_data();
    script.file_dialog(kRestoreTitle, "*", QString::fromStdString(dir_.path()) + "/" + backup);
    script.message_box(QMessageBox::Question, "復旧確認", kKeepQuestion,
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    expect_success_box(script,
                       QString::fromStdString(dir_.path()) + "/" + backup + " から復旧しました。");
    app_->restore_data();
    script.file_dialog(kCsvTitle, kCsvFilter, csv);
    expect_success_box(script, csv + " にエクスポートしました。");
    app_->export_to_csv();
    script.expect_done();
    EXPECT_TRUE(file_exists(csv.toStdString()));
}

TEST_F(FileCommandsTest, BackupOntoTheDatabaseItselfShowsTheStoreError) {
    add_items({{"りんご", 3, 1.5}});
    const std::string before = read_bytes(dir_.file("inventory.db"));

    ModalScript script;
    QString text;
    script.text_prompt("バックアップ", "ファイル名を入力:", QLineEdit::Normal,
                       QString("inventory.db"));
    expect_error_box(script, "バックアップに失敗しました: ", &text);
    app_->backup_data();
    script.expect_done();

    EXPECT_EQ(text,
              "バックアップに失敗しました: " + QString::fromStdString(app_->db()->last_error()));
    EXPECT_EQ(read_bytes(dir_.file("inventory.db")), before);
}

// Answering No, by its button or by Escape, replaces the file without keeping a copy.
void FileCommandsTest::restore_without_keeping(bool escape) {
    add_items({{"saved", 1, 2.0}});
    std::filesystem::copy_file("inventory.db", "saved.db");
    add_items({{"later", 5, 3.0}});
    app_->load_items();
    ASSERT_EQ(model()->rowCount(), 2);

    const QString saved = QString::fromStdString(dir_.file("saved.db"));
    ModalScript script;
    script.file_dialog(kRestoreTitle, "*", saved);
    if (escape)
        script.message_box_escape(QMessageBox::Question, "復旧確認", kKeepQuestion,
                                  QMessageBox::Yes | QMessageBox::No);
    else
        script.message_box(QMessageBox::Question, "復旧確認", kKeepQuestion,
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No, QMessageBox::No);
    expect_success_box(script, saved + " から復旧しました。");
    app_->restore_data();
    script.expect_done();

    EXPECT_EQ(read_bytes(dir_.file("inventory.db")), read_bytes(dir_.file("saved.db")));
    EXPECT_EQ(shown_rows(), (std::vector<QStringList>{{"1", "saved", "1", "2.0"}}));
    EXPECT_TRUE(kept_copies().empty());
}

TEST_F(FileCommandsTest, RestoreAnsweredNoReplacesTheFileAndReloads) {
    restore_without_keeping(false);
}

TEST_F(FileCommandsTest, RestoreAnsweredWithEscapeIsNo) { restore_without_keeping(true); }

TEST_F(FileCommandsTest, RestoreKeepingTheOriginalNamesTheKeptCopy) {
    add_items({{"saved", 1, 2.0}});
    std::filesystem::copy_file("inventory.db", "saved.db");
    add_items({{"later", 5, 3.0}});
    const std::string original = read_bytes(dir_.file("inventory.db"));

    const QString saved = QString::fromStdString(dir_.file("saved.db"));
    ModalScript script;
    QString text;
    script.file_dialog(kRestoreTitle, "*", saved);
    script.message_box(QMessageBox::Question, "復旧確認", kKeepQuestion,
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    script.dialog<QMessageBox>([&text](QMessageBox* box) {
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        EXPECT_EQ(box->windowTitle(), "成功");
        text = box->text();
        box->accept();
    });
    app_->restore_data();
    script.expect_done();

    const std::vector<std::string> copies = kept_copies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(read_bytes(dir_.file(copies[0])), original);
    EXPECT_EQ(read_bytes(dir_.file("inventory.db")), read_bytes(dir_.file("saved.db")));
    EXPECT_EQ(text, saved + " から復旧しました。\n元のデータは " +
                        QString::fromStdString(dir_.file(copies[0])) + " に保存しました。");
    EXPECT_EQ(shown_rows(), (std::vector<QStringList>{{"1", "saved", "1", "2.0"}}));
}

TEST_F(FileCommandsTest, RestoreOfANonDatabaseFailsAndKeepsTheFile) {
    add_items({{"りんご", 3, 1.5}});
    app_->load_items();
    write_bytes("notes.txt", "not a database\n");
    const std::string before = read_bytes(dir_.file("inventory.db"));

    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        ModalScript script;
        QString text;
        script.file_dialog(kRestoreTitle, "*", QString::fromStdString(dir_.file("notes.txt")));
        script.message_box(QMessageBox::Question, "復旧確認", kKeepQuestion,
                           QMessageBox::Yes | QMessageBox::No, answer);
        expect_error_box(script, "復元に失敗しました: ", &text);
        app_->restore_data();
        script.expect_done();

        EXPECT_EQ(text, "復元に失敗しました: " + QString::fromStdString(app_->db()->last_error()));
        EXPECT_EQ(read_bytes(dir_.file("inventory.db")), before);
        EXPECT_TRUE(kept_copies().empty());
        EXPECT_EQ(shown_rows(), (std::vector<QStringList>{{"1", "りんご", "3", "1.5"}}));
    }
}

// Both commands open a fresh store first; when inventory.db is no database they stop there.
TEST_F(FileCommandsTest, BackupAndRestoreStopWhenTheFreshStoreFails) {
    write_bytes("saved.db", read_bytes(dir_.file("inventory.db")));
    const std::string junk = "not a database";
    write_bytes("inventory.db", junk);
    const QString open_error =
        "データベースを開けませんでした: " + QString::fromStdString(Database().last_error());

    {
        ModalScript script;
        script.text_prompt("バックアップ", "ファイル名を入力:", QLineEdit::Normal,
                           QString("copy.db"));
        script.message_box(QMessageBox::Critical, "エラー", open_error, QMessageBox::Ok);
        app_->backup_data();
        script.expect_done();
        EXPECT_FALSE(file_exists(dir_.file("copy.db")));
    }
    {
        ModalScript script;
        script.file_dialog(kRestoreTitle, "*", QString::fromStdString(dir_.file("saved.db")));
        script.message_box(QMessageBox::Question, "復旧確認", kKeepQuestion,
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        script.message_box(QMessageBox::Critical, "エラー", open_error, QMessageBox::Ok);
        app_->restore_data();
        script.expect_done();
    }
    EXPECT_EQ(read_bytes(dir_.file("inventory.db")), junk);
}

TEST_F(FileCommandsTest, CsvOfAnEmptyTableIsTheHeaderOnly) {
    const QString target = QString::fromStdString(dir_.file("empty.csv"));
    ModalScript script;
    script.file_dialog(kCsvTitle, kCsvFilter, target);
    expect_success_box(script, target + " にエクスポートしました。");
    app_->export_to_csv();
    script.expect_done();

    EXPECT_EQ(read_bytes(dir_.file("empty.csv")), "ID,商品名,数量,価格\r\n");
}

// The export writes the table as shown: quoting where needed, edited cells, prices as displayed.
// An existing file is replaced once the dialog's own question is answered.
TEST_F(FileCommandsTest, CsvWritesTheDisplayedTable) {
    add_items({{"a,b", 1, 12.0},
               {"say \"hi\"", 2, 0.5},
               {"two\nlines", 3, 1e16},
               {"緑茶", 40, 120.0},
               {"to edit", 5, 2.25}});
    app_->load_items();
    ASSERT_TRUE(model()->setData(model()->index(4, 1), "編集済み, 新"));
    ASSERT_TRUE(model()->setData(model()->index(4, 2), "x"));
    write_bytes("items.csv", "old contents");
    Database* store = app_->db();

    const QString target = QString::fromStdString(dir_.file("items.csv"));
    ModalScript script;
    script.file_dialog(kCsvTitle, kCsvFilter, target);
    script.message_box(
        QMessageBox::Warning, kCsvTitle, "items.csv already exists.\nDo you want to replace it?",
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, std::nullopt, Qt::AutoText);
    expect_success_box(script, target + " にエクスポートしました。");
    app_->export_to_csv();
    script.expect_done();

    EXPECT_EQ(read_bytes(dir_.file("items.csv")),
              "ID,商品名,数量,価格\r\n"
              "1,\"a,b\",1,12.0\r\n"
              "2,\"say \"\"hi\"\"\",2,0.5\r\n"
              "3,\"two\nlines\",3,1e+16\r\n"
              "4,緑茶,40,120.0\r\n"
              "5,\"編集済み, 新\",x,2.25\r\n");
    EXPECT_EQ(app_->db(), store) << "the export opens no store";
}

TEST_F(FileCommandsTest, CsvThatCannotBeWrittenShowsTheErrorAndKeepsFiles) {
    add_items({{"りんご", 3, 1.5}});
    app_->load_items();
    // A regular file where the directory should be: no user can write below it.
    write_bytes("blocker", "keep me");
    std::vector<std::pair<std::string, std::string>> targets{{"blocker/out.csv", "blocker"}};
    if (geteuid() != 0) {
        std::filesystem::create_directory("locked");
        write_bytes("locked/out.csv", "keep me");
        chmod("locked", 0555);
        targets.push_back({"locked/out.csv", "locked/out.csv"});
    }

    for (const auto& [target, kept] : targets) {
        SCOPED_TRACE(target);
        ModalScript script;
        QString text;
        script.file_dialog(kCsvTitle, kCsvFilter, QString::fromStdString(dir_.file(target)));
        if (target == "locked/out.csv")
            script.message_box(QMessageBox::Warning, kCsvTitle,
                               "out.csv already exists.\nDo you want to replace it?",
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, std::nullopt,
                               Qt::AutoText);
        expect_error_box(script, "CSVファイルの書き込みに失敗しました: ", &text);
        app_->export_to_csv();
        script.expect_done();
        EXPECT_EQ(read_bytes(dir_.file(kept)), "keep me");
    }
}

}  // namespace
