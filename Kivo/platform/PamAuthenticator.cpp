/*
 * Checks the user's password by running a PAM conversation on a pool thread while its questions
 * are shown on the main thread. authenticate() starts a Conversation whose run() drives PAM; PAM
 * calls back into converse(), which posts each question through Shared to the prompt and blocks
 * until the question is settled. Conversations hold Shared weakly, so a question still queued when
 * the authenticator goes away is withdrawn instead of shown. The flags left by the answers then
 * let throwUnlessConfirmed() turn PAM's code into the matching error.
 */
#include "Kivo/platform/PamAuthenticator.h"

#include "Kivo/async/Cancellation.h"
#include "Kivo/async/Suspension.h"
#include "Kivo/platform/AccountPasswordProbe.h"
#include "Kivo/platform/PasswordPrompt.h"
#include "Kivo/platform/SecretMemory.h"
#include "Kivo/state/LocalAuthenticationError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/crypto.h>
#include <security/pam_appl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// A prompt may stay open for minutes; these threads must not starve the
// shared pool that the key derivation runs on.
constexpr int maxConcurrentChecks = 4;

// A mistyped password is asked for again, as at a login prompt, this many
// times in all.
constexpr int maxTries = 3;

const QString noPromptText = QStringLiteral("No password prompt is available.");

struct PamResult
{
    // False when pam_start_confdir() failed: `code` then tells why PAM could not start, not how a
    // check ended.
    bool started = false;
    int code = PAM_SUCCESS;
    QString systemText;
};

// Queues the function even when called on the main thread. Without an application object the
// function is dropped, so a caller that waits for its effect must test for that first.
template<typename Function>
void onMainThread(Function function)
{
    if (auto *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(function), Qt::QueuedConnection);
}

// Wipes and frees a reply array that PAM will not receive. Entries not yet filled are null because
// the array comes from calloc: if the second of two prompts fails, the first answer is wiped and
// the second entry skipped.
void freeResponses(pam_response *responses, int count)
{
    if (!responses)
        return;
    for (int index = 0; index < count; ++index) {
        if (char *text = responses[index].resp) {
            OPENSSL_cleanse(text, std::strlen(text));
            std::free(text);
        }
    }
    std::free(responses);
}

} // namespace

// Main-thread state shared with the work in flight: the prompt and the
// questions it has been asked and not yet answered.
struct PamAuthenticator::Shared
{
    PasswordPrompt *prompt = nullptr;
    // Weak, so the list never keeps a question alive; the worker waiting for the answer holds it.
    std::vector<std::weak_ptr<PasswordQuestion>> asked;

    void ask(const PasswordQuestionPtr &question)
    {
        // A check given up on while its answer was checked asks nothing more.
        if (!prompt || question->outcome() != PasswordQuestion::Outcome::pending
            || question->check()->isCancelled()) {
            question->withdraw();
            return;
        }
        // Settled questions are dropped here, on the next ask, since an answer does not take its
        // question off the list.
        std::erase_if(asked, [](const auto &weak) {
            auto open = weak.lock();
            return !open || open->outcome() != PasswordQuestion::Outcome::pending;
        });
        // Listed before the prompt sees it, so a withdrawal made from inside prompt->ask() already
        // finds it.
        asked.push_back(question);
        prompt->ask(question);
    }

    void withdraw(const PasswordQuestionPtr &question)
    {
        // Settling comes first and wakes the worker even if the question never reached the prompt.
        // The prompt is told only about questions it was given, which are those in the list.
        question->withdraw();
        const auto found = std::find_if(
            asked.begin(), asked.end(), [&](const auto &weak) { return weak.lock() == question; });
        if (found == asked.end())
            return;
        asked.erase(found);
        if (prompt)
            prompt->withdraw(question);
    }

    void finish(const PasswordCheckPtr &check)
    {
        if (prompt)
            prompt->finish(check);
    }

    void withdrawAll()
    {
        // The list is moved out first, so a prompt that calls back into this object cannot change
        // it during the loop.
        auto open = std::exchange(asked, {});
        for (const auto &weak : open) {
            if (auto question = weak.lock()) {
                question->withdraw();
                if (prompt)
                    prompt->withdraw(question);
            }
        }
    }
};

// One check: the PAM conversation on the worker thread, and how it ended.
class PamAuthenticator::Conversation
{
public:
    Conversation(QString reason, std::weak_ptr<Shared> shared)
        : m_reason(std::move(reason))
        , m_shared(std::move(shared))
    { }

    bool userCancelled() const { return m_userCancelled || givenUp(); }
    // The user cancelled while an answer was being checked.
    bool givenUp() const { return m_check->isCancelled(); }
    bool couldNotAsk() const { return m_couldNotAsk; }

    // Main thread: no answer is wanted any more.
    void abandon()
    {
        // Set before m_current is read, while ask() stores m_current before it reads the flag.
        // Whichever thread comes second sees the other's write, so no question is left waiting
        // after the check is abandoned.
        m_abandoned = true;
        PasswordQuestionPtr question;
        {
            std::lock_guard lock(m_mutex);
            question = m_current;
        }
        auto shared = m_shared.lock();
        if (question) {
            if (shared)
                shared->withdraw(question);
            else
                question->withdraw();
        }
        if (shared)
            shared->finish(m_check);
    }

    // Main thread: the check is over; the prompt lets go of it.
    void end()
    {
        if (auto shared = m_shared.lock())
            shared->finish(m_check);
    }

    // Worker thread: starts PAM, authenticates up to maxTries times on one handle and ends PAM
    // again. The result carries the code of the last try.
    PamResult run(const Configuration &configuration)
    {
        const QByteArray service = configuration.service.toLocal8Bit();
        const QByteArray user = configuration.userName.toLocal8Bit();
        const QByteArray directory = QFile::encodeName(configuration.configurationDirectory);
        const pam_conv conversation { &Conversation::converse, this };

        PamResult result;
        pam_handle_t *handle = nullptr;
        // A null directory makes PAM read its standard service files.
        result.code = pam_start_confdir(service.constData(), user.constData(), &conversation,
            directory.isEmpty() ? nullptr : directory.constData(), &handle);
        if (result.code != PAM_SUCCESS) {
            result.systemText = QString::fromLocal8Bit(pam_strerror(handle, result.code));
            if (handle)
                pam_end(handle, result.code);
            return result;
        }
        result.started = true;
        // Another try follows only a refused answer the user gave in this one.
        for (int tries = 1;; ++tries) {
            // Both flags describe one try only. If the first try asks and is refused,
            // m_failedTries becomes 1, and the first question of the second try is marked as
            // following a failure; a further question in that same try is not.
            m_askedThisTry = false;
            m_answeredThisTry = false;
            // An empty password never confirms the owner, whatever the modules allow.
            result.code = pam_authenticate(handle, PAM_DISALLOW_NULL_AUTHTOK);
            // With three tries allowed, a third PAM_AUTH_ERR ends the loop and stays the result. A
            // refusal without any answer also ends it, since asking PAM again would not involve
            // the user.
            if (result.code != PAM_AUTH_ERR || !m_answeredThisTry || tries == maxTries || m_abandoned
                || userCancelled() || m_couldNotAsk)
                break;
            m_failedTries = tries;
        }
        // Copied into a QString before pam_end() releases the handle.
        result.systemText = QString::fromLocal8Bit(pam_strerror(handle, result.code));
        pam_end(handle, result.code);
        return result;
    }

private:
    // PAM's callback, run on the worker inside pam_authenticate(). It must answer the whole batch
    // or fail: on success PAM takes over the reply array, on any error the array is freed here and
    // PAM gets nothing.
    static int converse(int count, const pam_message **messages, pam_response **responses, void *context)
    {
        auto *self = static_cast<Conversation *>(context);
        if (count <= 0 || count > PAM_MAX_NUM_MSG || !messages || !responses)
            return PAM_CONV_ERR;
        auto *replies = static_cast<pam_response *>(std::calloc(size_t(count), sizeof(pam_response)));
        if (!replies)
            return PAM_BUF_ERR;

        for (int index = 0; index < count; ++index) {
            const pam_message *message = messages[index];
            const QString text = QString::fromLocal8Bit(message->msg ? message->msg : "");
            switch (message->msg_style) {
            case PAM_PROMPT_ECHO_OFF:
            case PAM_PROMPT_ECHO_ON: {
                std::optional<QByteArray> answer = self->ask(text, message->msg_style == PAM_PROMPT_ECHO_ON);
                // Empty for a dismissed as well as a withdrawn question. PAM sees the same error
                // for both; ask() has recorded which it was.
                if (!answer) {
                    freeResponses(replies, count);
                    return PAM_CONV_ERR;
                }
                // PAM releases replies with free(), so the copy must come from malloc. An empty
                // answer becomes an empty string, not a null reply.
                replies[index].resp = strndup(answer->constData(), size_t(answer->size()));
                // PAM has its own copy, which it overwrites itself.
                SecretMemory::overwrite(*answer);
                if (!replies[index].resp) {
                    freeResponses(replies, count);
                    return PAM_BUF_ERR;
                }
                break;
            }
            case PAM_ERROR_MSG:
            case PAM_TEXT_INFO:
                self->inform(text,
                    message->msg_style == PAM_ERROR_MSG ? PasswordPrompt::MessageKind::error
                                                        : PasswordPrompt::MessageKind::information);
                break;
            // Other message styles cannot be shown as a question or a notice, so the batch is
            // refused along with any answers already collected.
            default:
                freeResponses(replies, count);
                return PAM_CONV_ERR;
            }
        }
        *responses = replies;
        return PAM_SUCCESS;
    }

    // Worker thread: asks on the main thread and waits for the answer.
    std::optional<QByteArray> ask(const QString &promptText, bool echoesInput)
    {
        const bool followsFailedTry = m_failedTries > 0 && !m_askedThisTry;
        m_askedThisTry = true;
        auto question = std::make_shared<PasswordQuestion>(
            m_reason, promptText, echoesInput, m_check, followsFailedTry);
        {
            // abandon() reads m_current from the main thread, so it is published under the lock
            // and before the question is sent.
            std::lock_guard lock(m_mutex);
            m_current = question;
        }
        if (m_abandoned) {
            question->withdraw();
        } else {
            auto shared = m_shared;
            auto deliver = [shared, question] {
                if (auto open = shared.lock())
                    open->ask(question);
                else
                    question->withdraw();
            };
            // Tested here because onMainThread() would drop the question silently and the wait
            // below would never end.
            if (QCoreApplication::instance())
                onMainThread(std::move(deliver));
            else
                question->withdraw();
        }

        std::optional<QByteArray> answer = question->waitForAnswer();
        {
            std::lock_guard lock(m_mutex);
            m_current.reset();
        }
        // The outcome is final once the wait returns. It is kept in flags because the code PAM
        // returns does not reliably tell a dismissed prompt from a refused password.
        switch (question->outcome()) {
        case PasswordQuestion::Outcome::cancelled:
            m_userCancelled = true;
            break;
        case PasswordQuestion::Outcome::withdrawn:
            m_couldNotAsk = true;
            break;
        case PasswordQuestion::Outcome::answered:
            m_answeredThisTry = true;
            break;
        case PasswordQuestion::Outcome::pending:
            break;
        }
        return answer;
    }

    // Does not wait. Notices and questions go through the same event queue, so the prompt gets
    // them in the order PAM sent them.
    void inform(const QString &text, PasswordPrompt::MessageKind kind)
    {
        if (m_abandoned || text.isEmpty())
            return;
        auto shared = m_shared;
        onMainThread([shared, text, kind] {
            if (auto open = shared.lock(); open && open->prompt)
                open->prompt->showMessage(text, kind);
        });
    }

    const QString m_reason;
    const std::weak_ptr<Shared> m_shared;
    // Shared by every question of this conversation, so a cancel from the window counts for the
    // whole check and not just for one question.
    const PasswordCheckPtr m_check = std::make_shared<PasswordCheck>();
    // Worker thread only: where the tries stand.
    int m_failedTries = 0;
    bool m_askedThisTry = false;
    bool m_answeredThisTry = false;
    // Atomic because one thread sets these flags while another may read them; m_mutex guards only
    // m_current.
    std::atomic<bool> m_abandoned = false;
    std::atomic<bool> m_userCancelled = false;
    std::atomic<bool> m_couldNotAsk = false;
    std::mutex m_mutex;
    PasswordQuestionPtr m_current;
};

namespace {

// The order of the tests matters. Giving up outranks success, so a correct password still ends as
// cancelled if the user gave up during the check. A dismissed prompt is tested after success, so
// it does not undo a confirmation PAM reached anyway.
void throwUnlessConfirmed(const PamResult &result, const PamAuthenticator::Conversation &conversation)
{
    using Code = LocalAuthenticationError::Code;
    if (!result.started)
        throw LocalAuthenticationError(Code::unavailable, result.systemText);
    // The window said so: a check the user gave up on ends cancelled.
    if (conversation.givenUp())
        throw LocalAuthenticationError(Code::cancelled);
    if (result.code == PAM_SUCCESS)
        return;
    // A dismissed prompt reaches PAM as a conversation error, which modules
    // report as PAM_AUTHTOK_ERR, PAM_CONV_ERR or even PAM_AUTH_ERR.
    if (conversation.userCancelled())
        throw LocalAuthenticationError(Code::cancelled);
    if (conversation.couldNotAsk())
        throw LocalAuthenticationError(Code::interrupted, noPromptText);
    if (result.code == PAM_AUTH_ERR)
        throw LocalAuthenticationError(Code::failed, result.systemText);
    // Codes such as PAM_USER_UNKNOWN or PAM_AUTHINFO_UNAVAIL end here: they say nothing about
    // whether the password was right.
    throw LocalAuthenticationError(Code::interrupted, result.systemText);
}

} // namespace

PamAuthenticator::PamAuthenticator(Configuration configuration)
    : m_configuration(std::move(configuration))
    , m_shared(std::make_shared<Shared>())
    , m_pool(std::make_unique<QThreadPool>())
{
    if (m_configuration.service.isEmpty())
        m_configuration.service = defaultService(m_configuration.configurationDirectory);
    if (m_configuration.userName.isEmpty())
        m_configuration.userName = AccountPasswordProbe::currentUserName();
    // A fifth check at the same time waits in the pool's queue until one of the four running ends.
    m_pool->setMaxThreadCount(maxConcurrentChecks);
}

PamAuthenticator::~PamAuthenticator()
{
    // Unblock every conversation first, here and now: a worker waiting for an
    // answer would hold up the pool, and the main thread is about to wait for it.
    m_shared->withdrawAll();
    m_shared->prompt = nullptr;
    m_shared.reset();
    // Reaches questions that were posted but not yet delivered, which withdrawAll() cannot know
    // of. With Shared gone, abandon() settles them directly.
    for (const auto &weak : m_conversations)
        if (auto conversation = weak.lock())
            conversation->abandon();
    m_pool->waitForDone();
}

void PamAuthenticator::setPrompt(PasswordPrompt *prompt)
{
    if (m_shared->prompt == prompt)
        return;
    // Must run before the pointer changes, so that the old prompt is the one told to hide its
    // questions.
    m_shared->withdrawAll();
    m_shared->prompt = prompt;
}

bool PamAuthenticator::canStart() const
{
    const QByteArray service = m_configuration.service.toLocal8Bit();
    const QByteArray user = m_configuration.userName.toLocal8Bit();
    const QByteArray directory = QFile::encodeName(m_configuration.configurationDirectory);
    // Starting PAM asks nothing, but pam_start_confdir() needs a conversation; this one would
    // refuse any question.
    auto refuse = [](int, const pam_message **, pam_response **, void *) { return PAM_CONV_ERR; };
    const pam_conv conversation { refuse, nullptr };
    pam_handle_t *handle = nullptr;
    const int code = pam_start_confdir(service.constData(), user.constData(), &conversation,
        directory.isEmpty() ? nullptr : directory.constData(), &handle);
    if (handle)
        pam_end(handle, code);
    return code == PAM_SUCCESS;
}

QCoro::Task<void> PamAuthenticator::authenticate(QString reason)
{
    TaskContext::checkCancellation();
    auto conversation = std::make_shared<Conversation>(std::move(reason), m_shared);
    // Finished conversations are dropped here, so the list does not grow with each check.
    std::erase_if(m_conversations, [](const auto &weak) { return weak.expired(); });
    m_conversations.push_back(conversation);
    // The worker gets its own copy of the configuration and shares ownership of the conversation,
    // so neither depends on this object.
    auto configuration = m_configuration;
    auto work = [configuration, conversation] { return conversation->run(configuration); };
    QFuture<PamResult> future = QtConcurrent::run(m_pool.get(), std::move(work));

    // From here on `this` may go away; the check only uses what it holds itself.
    auto token = TaskContext::current();
    quint64 reaction = 0;
    if (token) {
        auto abandon = [conversation] { conversation->abandon(); };
        reaction = token->onCancel(std::move(abandon));
    }
    PamResult result;
    try {
        result = co_await awaitFuture(std::move(future));
    } catch (...) {
        // The reaction is removed on both ways out, so a later cancel of the same task does not
        // abandon a check that is over.
        if (token)
            token->removeReaction(reaction);
        throw;
    }
    if (token)
        token->removeReaction(reaction);
    conversation->end();
    throwUnlessConfirmed(result, *conversation);
}

QString PamAuthenticator::defaultService(const QString &configurationDirectory)
{
    static const QString ownService = QStringLiteral("kivo");
    const QStringList directories = configurationDirectory.isEmpty()
        ? QStringList { QStringLiteral("/etc/pam.d"), QStringLiteral("/usr/lib/pam.d") }
        : QStringList { configurationDirectory };
    // The first directory with a regular file of that name decides; the file's contents are not
    // examined, which is left to canStart().
    for (const auto &directory : directories) {
        if (QFileInfo(QDir(directory).filePath(ownService)).isFile())
            return ownService;
    }
    return QStringLiteral("login");
}
