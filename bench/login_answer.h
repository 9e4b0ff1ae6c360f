#pragma once

#include <QString>
#include <QTimer>

// Answers the first login dialog as soon as it is the active modal widget: types the user name,
// password and organisation id into its fields and accepts it, as a user pressing OK at once
// would.
class LoginAnswer {
  public:
    LoginAnswer(QString username, QString password, QString organization_id = {});

    bool answered() const { return answered_; }

  private:
    void poll();

    QString username_;
    QString password_;
    QString organization_id_;
    QTimer timer_;
    bool answered_ = false;
};
