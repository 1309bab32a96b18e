#include "Kivo/platform/LaunchWarmUp.h"

#include "core/KivoCrypto.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

namespace {
// No thread to spare: the first use sets the library up as it always could.
template<typename Work>
std::thread startThread(Work work)
{
    try {
        return std::thread(work);
    } catch (const std::system_error &) {
        return {};
    }
}
} // namespace

LaunchWarmUp::LaunchWarmUp()
    : m_fontConfig(startThread([] { FcInit(); }))
    , m_crypto(startThread([] { KivoCrypto::prepareVaultCipher(); }))
{ }

LaunchWarmUp::~LaunchWarmUp()
{
    if (m_fontConfig.joinable())
        m_fontConfig.join();
    if (m_crypto.joinable())
        m_crypto.join();
}
