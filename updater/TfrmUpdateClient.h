#pragma once

#include "TSoftDistribution.h"
#include "TUpdateCheck.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QTimer;

namespace kmx {

// The updater's splash window: the profile's picture with a status line, a notice line and a
// progress bar. Shortly after it is created it runs the check once, then starts the installed
// program with "-KMXUM" and closes, whether the check succeeded or not. Nothing is reported in a
// message box; failures go to the debug log.
class TfrmUpdateClient : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kClientWidth = 395;
    static constexpr int kClientHeight = 307;
    static constexpr int kSplashWaitMs = 500;

    // Reads "Distribution.dst" and "kmxtum.ini" from programFolder (FormCreate).
    explicit TfrmUpdateClient(const QString& programFolder, QWidget* parent = nullptr);
    ~TfrmUpdateClient() override;

    // Runs once the program has been started (or could not be), just before the window closes.
    std::function<void()> OnFinished;

    QLabel* Image1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QTimer* Timer1 = nullptr;

    // The program started at the end, empty until then.
    const std::string& StartedProgram() const { return started_; }

protected:
    // The window stays while the check runs: the transfers keep the event loop turning.
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void Timer1Timer();
    void FtpClientWorkBegin(int64_t maximum);
    void FtpClientWork(int64_t position);
    void FtpClientWorkEnd();
    void SetStatus(const QString& text);

    QString programFolder_;
    TSoftDistribution profile_;
    TUpdaterSettings settings_;
    std::unique_ptr<TUpdateCheck> check_;
    int64_t progressDivisor_ = 1;
    bool checking_ = false;
    std::string started_;
};

} // namespace kmx
