#pragma once

#include <QByteArray>
#include <QString>

// PAM service files for pam_start_confdir() that check the user's password with
// the tests' own module (PamPasswordModule.cpp), which asks for the password
// and accepts exactly the one given here.
namespace PamPasswordService {

// The module, by absolute path as a service file names it.
QString modulePath();

// Writes `service` into `directory`, with the password it accepts beside it in
// "<service>.password". False, with `error` set, when it cannot.
bool write(const QString &directory, const QString &service, const QByteArray &password, QString *error);

} // namespace PamPasswordService
