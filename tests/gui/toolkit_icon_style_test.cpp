#include "gui/widgets/toolkit_icon_style.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QStyleOption>

#include "gui/widgets/toolkit_icon_engine.h"
#include "support/core/work_dir.h"

// The icons the style makes itself are the base style's own: at every size, in every mode.
TEST(ToolkitIconStyleTest, ItsIconsAreTheBaseStylesOwn) {
    auto* style = dynamic_cast<ToolkitIconStyle*>(QApplication::style());
    ASSERT_NE(style, nullptr);
    QStyle* base = style->baseStyle();
    QStyleOption right_to_left;
    right_to_left.direction = Qt::RightToLeft;
    const struct {
        QStyle::StandardPixmap pixmap;
        const QStyleOption* option;
    } cases[] = {
        {QStyle::SP_DialogOkButton, nullptr},
        {QStyle::SP_DialogCancelButton, nullptr},
        {QStyle::SP_ToolBarHorizontalExtensionButton, nullptr},
        {QStyle::SP_ToolBarHorizontalExtensionButton, &right_to_left},
    };
    for (const auto& c : cases) {
        const QIcon ours = style->standardIcon(c.pixmap, c.option);
        const QIcon toolkit = base->standardIcon(c.pixmap, c.option);
        ASSERT_FALSE(ours.isNull()) << c.pixmap;
        for (int size : {5, 8, 12, 16, 24, 32, 48, 64, 100, 128, 200}) {
            // The size it tells before drawing is the size it draws.
            EXPECT_EQ(ours.actualSize(QSize(size, size)), toolkit.pixmap(size).size())
                << c.pixmap << " " << size;
            for (auto mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected})
                EXPECT_EQ(ours.pixmap(size, mode).toImage(), toolkit.pixmap(size, mode).toImage())
                    << c.pixmap << " " << size << " " << mode;
        }
    }
    // The arrow points the other way for a right-to-left menu bar.
    EXPECT_NE(style->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton).pixmap(16).toImage(),
              style->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &right_to_left)
                  .pixmap(16)
                  .toImage());
    // Everything else is the base style.
    EXPECT_EQ(style->styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons),
              base->styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons));
    EXPECT_EQ(style->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32).toImage(),
              base->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32).toImage());
}

// A file that is not a whole PNG header is left out of the icon, not read as some size.
TEST(ToolkitIconStyleTest, FilesThatAreNotPngAreLeftOut) {
    WorkDir dir;
    const QString png = QString::fromStdString(dir.file("a.png"));
    ASSERT_TRUE(QImage(300, 7, QImage::Format_ARGB32).save(png, "PNG"));
    const std::string bytes = read_bytes(png.toStdString());
    write_bytes(dir.file("cut.png"), bytes.substr(0, 23));
    write_bytes(dir.file("text.png"), "not an image, long enough to hold a header");
    std::string renamed = bytes;
    renamed.replace(12, 4, "IEND");
    write_bytes(dir.file("no-header.png"), renamed);
    QStringList paths;
    for (const char* name : {"missing.png", "cut.png", "text.png", "no-header.png", "a.png"})
        paths.append(QString::fromStdString(dir.file(name)));
    ToolkitIconEngine engine(paths);
    EXPECT_EQ(engine.availableSizes(), QList<QSize>{QSize(300, 7)});
}
