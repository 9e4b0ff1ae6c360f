#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <functional>

#include "gui/widgets/resource_path.h"
#include "support/core/work_dir.h"
#include "support/gui/app_fixture.h"
#include "support/gui/modal_script.h"

namespace {

const QString kAboutHtml =
    "<h1>商品在庫管理ソフトウェア</h1><p>Version 3.0</p><p>© 2026 Team Tessarouvine</p>"
    "<p>簡易的な商品在庫管理ができるソフトウェアです。</p>"
    "<p style=\"color:red;\"><strong>免責事項:</strong></p>"
    "<p style=\"color:red;\"><b>本ソフトウェアの使用によって生じたいかなる損害についても、"
    "開発者は責任を負いません。自己責任でご利用ください。</b></p>"
    "<p><a href=\"https://example.com/\">ホームページはこちら</a></p><p>連絡先:</p>"
    "<p>support@example.com</p>";

// Opens the About box of a started window and hands its logo label to `check` while it is up.
void with_about_box(const std::function<void(QDialog*, QLabel* logo)>& check) {
    auto app = start_app();
    ModalScript script;
    script.dialog<QDialog>([&](QDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "About");
        EXPECT_EQ(dialog->parentWidget(), app.get());
        QLayout* layout = dialog->layout();
        EXPECT_NE(qobject_cast<QVBoxLayout*>(layout), nullptr);
        auto* logo = dialog->findChild<QLabel*>("logo_label");
        EXPECT_NE(logo, nullptr);
        if (logo) {
            EXPECT_EQ(layout->indexOf(logo), 0);
            check(dialog, logo);
        }
        dialog->accept();
    });
    app->show_about();
    script.expect_done();
}

TEST(AboutBoxTest, TheTextBelowTheLogo) {
    WorkDir dir;
    with_about_box([](QDialog* dialog, QLabel*) {
        auto* text = dialog->findChild<QLabel*>("about_text");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(dialog->layout()->indexOf(text), 1);
        EXPECT_EQ(text->text(), kAboutHtml);
        EXPECT_EQ(text->textFormat(), Qt::RichText);
        EXPECT_EQ(text->font().family(), "Arial");
        EXPECT_EQ(text->font().pointSize(), 10);
        EXPECT_FALSE(text->wordWrap());
        EXPECT_FALSE(text->openExternalLinks());
        // Without word wrap the box grows past 400 to show the longest line whole.
        EXPECT_GT(dialog->width(), 400);
        EXPECT_GE(text->width(), text->sizeHint().width());
    });
}

TEST(AboutBoxTest, WithoutALogoFileItSaysSo) {
    for (const char* content : {static_cast<const char*>(nullptr), "not a picture"}) {
        SCOPED_TRACE(content ? "unreadable" : "missing");
        WorkDir dir;
        if (content) write_bytes("logo.png", content);
        with_about_box([](QDialog*, QLabel* logo) {
            EXPECT_EQ(logo->text(), "ロゴが見つかりません");
            EXPECT_TRUE(logo->pixmap(Qt::ReturnByValue).isNull());
            EXPECT_EQ(logo->alignment(), QLabel().alignment());
        });
    }
}

TEST(AboutBoxTest, TheLogoIsFittedInto500By250KeepingItsProportions) {
    const struct {
        QSize image;
        QSize shown;
    } cases[] = {
        {{1000, 1000}, {250, 250}},  // larger, limited by height
        {{2000, 100}, {500, 25}},    // larger, limited by width
        {{100, 20}, {500, 100}},     // smaller, enlarged
        {{50, 25}, {500, 250}},      // smaller, exactly the box's proportions
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("%1x%2").arg(c.image.width()).arg(c.image.height()).toStdString());
        WorkDir dir;
        QImage image(c.image, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save("logo.png", "PNG"));
        with_about_box([&](QDialog*, QLabel* logo) {
            EXPECT_EQ(logo->pixmap(Qt::ReturnByValue).size(), c.shown);
            EXPECT_EQ(logo->alignment(), Qt::AlignCenter);
            EXPECT_TRUE(logo->text().isEmpty());
        });
    }
}

TEST(AboutBoxTest, ResourcesComeFromTheInstalledDataDirectoryOnlyInAnInstalledTree) {
    WorkDir dir;
    const QString root = QString::fromStdString(dir.path());
    QDir().mkpath(root + "/installed/bin");
    QDir().mkpath(root + "/installed/share/inventory");
    QDir().mkpath(root + "/bare/bin");
    QDir().mkpath(root + "/build/src");
    QDir().mkpath(root + "/build/share/inventory");
    QDir().mkpath(root + "/installed/sbin");
    const QString here = QDir::current().absoluteFilePath("logo.png");
    const struct {
        const char* application_dir;
        QString expected;
    } cases[] = {
        {"/installed/bin", root + "/installed/share/inventory/logo.png"},
        {"/installed/bin/", root + "/installed/share/inventory/logo.png"},
        {"/installed/sbin/../bin", root + "/installed/share/inventory/logo.png"},
        {"/bare/bin", here},   // <prefix>/bin without the data directory
        {"/build/src", here},  // a build tree, even beside a share/inventory
        {"/installed/sbin", here},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.application_dir);
        EXPECT_EQ(resource_path_for(root + c.application_dir, "logo.png"), c.expected);
    }
    // The test program itself runs from the build tree.
    EXPECT_EQ(resource_path("logo.png"), here);
}

}  // namespace
