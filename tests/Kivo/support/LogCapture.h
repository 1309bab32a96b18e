#pragma once

#include <QStringList>

// Collects the entries of the error log while it lives.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    QStringList entries() const;
    // The contexts of the entries (the text before ": ").
    QStringList contexts() const;
    void clear();
};
