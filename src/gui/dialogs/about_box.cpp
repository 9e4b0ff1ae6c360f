#include "gui/dialogs/about_box.h"

#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "gui/widgets/resource_path.h"

namespace {

const char* const kAboutHtml =
    "<h1>商品在庫管理ソフトウェア</h1>"
    "<p>Version 3.0</p>"
    "<p>© 2026 Team Tessarouvine</p>"
    "<p>簡易的な商品在庫管理ができるソフトウェアです。</p>"
    "<p style=\"color:red;\"><strong>免責事項:</strong></p>"
    "<p style=\"color:red;\"><b>本ソフトウェアの使用によって生じたいかなる損害についても、"
    "開発者は責任を負いません。自己責任でご利用ください。</b></p>"
    "<p><a href=\"https://example.com/\">ホームページはこちら</a></p>"
    "<p>連絡先:</p>"
    "<p>support@example.com</p>";

}  // namespace

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
    setWindowTitle("About");
    setGeometry(200, 200, 400, 300);
    auto* layout = new QVBoxLayout(this);

    logo_label_ = new QLabel(this);
    logo_label_->setObjectName("logo_label");
    const QPixmap logo(resource_path("logo.png"));
    if (!logo.isNull()) {
        logo_label_->setPixmap(
            logo.scaled(500, 250, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        logo_label_->setAlignment(Qt::AlignCenter);
    } else {
        logo_label_->setText("ロゴが見つかりません");
    }
    layout->addWidget(logo_label_);

    auto* text = new QLabel(this);
    text->setObjectName("about_text");
    text->setFont(QFont("Arial", 10));
    text->setWordWrap(false);
    text->setTextFormat(Qt::RichText);
    // The link is shown, not followed.
    text->setOpenExternalLinks(false);
    text->setText(kAboutHtml);
    layout->addWidget(text);
}
