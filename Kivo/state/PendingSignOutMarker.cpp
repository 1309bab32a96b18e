/*
 * Keeps one yes-or-no fact on disk as the existence of a file: set creates it, isPending looks for
 * it and clear deletes it, and the text inside is not read back. With no directory, or an empty
 * one, there is no path: isPending and set return false and clear does nothing.
 */
#include "Kivo/state/PendingSignOutMarker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

PendingSignOutMarker::PendingSignOutMarker(std::optional<QString> directory)
{
    if (directory && !directory->isEmpty())
        m_path = *directory + QStringLiteral("/pending-sign-out");
}

bool PendingSignOutMarker::isPending() const
{
    return m_path && QFileInfo::exists(*m_path);
}

bool PendingSignOutMarker::set() const
{
    if (!m_path)
        return false;
    const QString directory = QFileInfo(*m_path).path();
    if (!QDir().mkpath(directory))
        return false;
    QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // QSaveFile writes a temporary file and renames it on commit, so a failed write makes commit
    // return false and leaves no partial marker.
    QSaveFile file(*m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write("The keyring still holds a signed-out sign-in; Kivo removes it before reading it.\n");
    return file.commit();
}

void PendingSignOutMarker::clear() const
{
    if (m_path)
        QFile::remove(*m_path);
}
