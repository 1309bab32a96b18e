#pragma once

#include <QString>
#include <exception>

// Base of the core's failure types: one case of a closed set, with a fixed
// English sentence as what(). Each failure type names its own Code enum and
// says the sentence of each case.
template<typename CodeEnum>
class CodedError : public std::exception
{
public:
    using Code = CodeEnum;

    explicit CodedError(Code code)
        : m_code(code)
    { }
    Code code() const { return m_code; }
    QString description() const { return QString::fromUtf8(what()); }

private:
    Code m_code;
};
