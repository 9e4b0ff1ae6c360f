#pragma once

#include <QString>
#include <QTimer>

// Answers the first login dialog as soon as it is the active modal widget: types the user name
// and password into its fields and accepts it, as a user pressing OK at once would.
class LoginAnswer {
  public:
    LoginAnswer(QString username, QString password);

    bool answered() const { return answered_; }

  private:
    void poll();

    QString username_;
    QString password_;
    QTimer timer_;
    bool answered_ = false;
};
