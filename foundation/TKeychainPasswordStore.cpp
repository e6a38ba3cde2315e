/*
 * Bridges the synchronous TPasswordStore calls to QtKeychain's asynchronous jobs. Each method
 * builds a read, write or delete job for the one service name and the key, and runJob starts it
 * and spins a local QEventLoop until the job finishes or the timeout fires, turning any job error
 * into false plus a text.
 */
#include "TKeychainPasswordStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace kmx {
namespace {

// Runs a keychain job to its end inside a local loop; false with a text on error or time-out.
bool runJob(QKeychain::Job& job, std::string* errorText)
{
    if (!QCoreApplication::instance()) {
        if (errorText) {
            *errorText = "the keyring needs a running application";
        }
        return false;
    }
    // The job lives on the caller's stack, so QtKeychain must not delete it after it finishes.
    job.setAutoDelete(false);
    QEventLoop loop;
    bool done = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    QTimer::singleShot(TKeychainPasswordStore::kTimeoutMs, &loop, &QEventLoop::quit);
    job.start();
    // A job that finished inside start() already called quit with no loop running, so exec is
    // skipped rather than waiting out the whole timeout.
    if (!done) {
        loop.exec();
    }
    // Still false here means the timer ended the loop.
    if (!done) {
        if (errorText) {
            *errorText = "the keyring did not answer";
        }
        return false;
    }
    if (job.error() != QKeychain::NoError) {
        if (errorText) {
            *errorText = "keyring: " + job.errorString().toStdString();
        }
        return false;
    }
    return true;
}

} // namespace

TKeychainPasswordStore::TKeychainPasswordStore(std::string service) : service_(std::move(service)) {}

bool TKeychainPasswordStore::ReadPassword(const std::string& key, std::string& value, std::string* errorText)
{
    QKeychain::ReadPasswordJob job(QString::fromStdString(service_));
    job.setKey(QString::fromStdString(key));
    if (!runJob(job, errorText)) {
        return false;
    }
    value = job.binaryData().toStdString();
    return true;
}

bool TKeychainPasswordStore::WritePassword(const std::string& key, const std::string& value, std::string* errorText)
{
    QKeychain::WritePasswordJob job(QString::fromStdString(service_));
    job.setKey(QString::fromStdString(key));
    job.setBinaryData(QByteArray::fromStdString(value));
    return runJob(job, errorText);
}

bool TKeychainPasswordStore::DeletePassword(const std::string& key, std::string* errorText)
{
    QKeychain::DeletePasswordJob job(QString::fromStdString(service_));
    job.setKey(QString::fromStdString(key));
    std::string error;
    // A missing entry counts as success, as the store's contract requires; the error is collected
    // locally so no text is reported then.
    if (runJob(job, &error) || job.error() == QKeychain::EntryNotFound) {
        return true;
    }
    if (errorText) {
        *errorText = error;
    }
    return false;
}

} // namespace kmx
