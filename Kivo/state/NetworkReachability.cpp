/*
 * Answers whether the desktop sees a network by asking Qt's process-wide network information,
 * loaded at the first question.
 */
#include "Kivo/state/NetworkReachability.h"

#include <QNetworkInformation>

namespace {

class SystemNetworkReachability final : public NetworkReachability
{
public:
    State state() const override
    {
        // Debian's Qt ships a NetworkManager and a GLib monitor; without
        // NetworkManager the GLib one answers. Loading happens once per process.
        if (!m_loadAttempted) {
            // Set before the attempt, so a failed load is not repeated by this object at each
            // call. It is mutable because state() is const.
            m_loadAttempted = true;
            if (!QNetworkInformation::instance())
                QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
        }
        const QNetworkInformation *information = QNetworkInformation::instance();
        // An instance loaded elsewhere in the process may lack this feature, so its presence alone
        // is not enough.
        if (!information || !information->supports(QNetworkInformation::Feature::Reachability))
            return State::unknown;
        switch (information->reachability()) {
        case QNetworkInformation::Reachability::Disconnected:
            return State::disconnected;
        // A network that reaches only the local machine's surroundings still counts as connected;
        // the question is whether there is a network, not whether the internet answers.
        case QNetworkInformation::Reachability::Local:
        case QNetworkInformation::Reachability::Site:
        case QNetworkInformation::Reachability::Online:
            return State::connected;
        case QNetworkInformation::Reachability::Unknown:
            break;
        }
        return State::unknown;
    }

private:
    mutable bool m_loadAttempted = false;
};

} // namespace

std::shared_ptr<NetworkReachability> NetworkReachability::system()
{
    return std::make_shared<SystemNetworkReachability>();
}
