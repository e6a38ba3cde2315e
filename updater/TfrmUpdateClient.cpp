/*
 * Drives the updater's splash window from creation to close. The constructor lays out the picture,
 * two text lines and a hidden progress bar. FormCreate then reads the profile and settings and
 * schedules two half-second steps: building the TUpdateCheck and starting Timer1. The timer's
 * first tick runs the check once, mirroring status and FTP progress into the labels and bar, then
 * starts the chosen program, calls OnFinished and closes the window.
 */
#include "TfrmUpdateClient.h"

#include "DebugLog.h"
#include "GbkText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>

#include <climits>
#include <exception>

namespace kmx {

namespace {

constexpr const char* kProfileFile = "Distribution.dst";

// Copies only the fields TUpdateCheck uses, so the check need not know the whole distribution
// profile.
TUpdateProfile updateProfileOf(const TSoftDistribution& profile)
{
    TUpdateProfile p;
    p.SoftName = profile.SoftName;
    p.CompanyName = profile.CompanyName;
    p.UpdateHost = profile.UpdateHost;
    p.UpdatePort = profile.UpdatePort;
    p.ClientUpdateFile = profile.ClientUpdateFile;
    p.AdminUpdateFile = profile.AdminUpdateFile;
    p.ManageUpdateFile = profile.ManageUpdateFile;
    return p;
}

QLabel* makeLabel(QWidget* parent, int x, int y, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->move(x, y);
    label->resize(TfrmUpdateClient::kClientWidth - x, 14);
    return label;
}

} // namespace

TfrmUpdateClient::TfrmUpdateClient(const QString& programFolder, QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                  Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      programFolder_(programFolder)
{
    setObjectName(QStringLiteral("frmUpdateClient"));
    setWindowTitle(QStringLiteral("Update"));
    setFixedSize(kClientWidth, kClientHeight);
    QFont font = this->font();
    font.setPixelSize(12);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);

    // The picture is created first, so the labels and bar made after it are drawn above it.
    Image1 = new QLabel(this);
    Image1->setGeometry(0, 0, kClientWidth, kClientHeight);
    Image1->setScaledContents(true);
    Label2 = makeLabel(this, 1, 279, QStringLiteral("Checking for application update..."));
    Label1 = makeLabel(this, 52, 266, QString());
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setGeometry(0, 294, kClientWidth, 13);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->hide();
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TfrmUpdateClient::Timer1Timer);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    FormCreate();
}

TfrmUpdateClient::~TfrmUpdateClient() = default;

void TfrmUpdateClient::FormCreate()
{
    std::string folder = programFolder_.toStdString();
    std::string text;
    // Unreadable files are only logged; the window goes on with the defaults, so the check still
    // runs and a program is still started.
    if (!profile_.LoadFromFile(folder + "/" + kProfileFile, &text)) {
        WriteLog("kmxtum: " + text);
    }
    if (!settings_.LoadFromFile(folder + "/" + TUpdaterSettings::kFileName, &text)) {
        WriteLog("kmxtum: " + text);
    }
    if (!profile_.SoftTitleImage.isNull()) {
        Image1->setPixmap(QPixmap::fromImage(profile_.SoftTitleImage));
    }
    QString title = GbkToQString(profile_.SoftName);
    if (!title.isEmpty()) {
        QGuiApplication::setApplicationDisplayName(title);
        setWindowTitle(title);
    }
    // The splash stays a moment before the check starts, as the user expects of it.
    QTimer::singleShot(kSplashWaitMs, this, [this] {
        check_ = std::make_unique<TUpdateCheck>(programFolder_.toStdString(), updateProfileOf(profile_), settings_);
        Label1->setText(QStringLiteral("Copyright (C) 2009-2026 ") + GbkToQString(profile_.CompanyName));
        QTimer::singleShot(kSplashWaitMs, Timer1, qOverload<>(&QTimer::start));
    });
}

void TfrmUpdateClient::SetStatus(const QString& text)
{
    Label2->setText(text);
    // Run blocks the event loop, so pending events are processed here to repaint the label.
    QCoreApplication::processEvents();
}

void TfrmUpdateClient::Timer1Timer()
{
    Timer1->stop();
    // While this is set, closeEvent refuses to close the window.
    checking_ = true;
    check_->OnStatus = [this](const std::string& status) { SetStatus(QString::fromStdString(status)); };
    check_->OnWorkBegin = [this](int64_t maximum) { FtpClientWorkBegin(maximum); };
    check_->OnWork = [this](int64_t position) { FtpClientWork(position); };
    check_->OnWorkEnd = [this] { FtpClientWorkEnd(); };
    // An exception from the check is logged and swallowed; the program is started either way.
    try {
        check_->Run();
    } catch (const std::exception& e) {
        WriteLog(std::string("kmxtum: check failed: ") + e.what());
    } catch (...) {
        WriteLog("kmxtum: check failed");
    }
    checking_ = false;
    SetStatus(QStringLiteral("Check finished."));
    // Chosen after the check, so the programs present on disk now decide.
    std::string program = check_->ChooseProgram();
    if (check_->StartProgram(program)) {
        started_ = program;
    }
    if (OnFinished) {
        OnFinished();
    }
    close();
}

void TfrmUpdateClient::FtpClientWorkBegin(int64_t maximum)
{
    // The bar counts in units that keep a large file's size within its integer range.
    progressDivisor_ = maximum > INT_MAX ? maximum / INT_MAX + 1 : 1;
    ProgressBar1->setMinimum(0);
    ProgressBar1->setMaximum(static_cast<int>(std::max<int64_t>(maximum, 0) / progressDivisor_));
    ProgressBar1->show();
}

void TfrmUpdateClient::FtpClientWork(int64_t position)
{
    // Positions past the announced size are held at the bar's maximum.
    ProgressBar1->setValue(static_cast<int>(std::min<int64_t>(position / progressDivisor_, ProgressBar1->maximum())));
    QCoreApplication::processEvents();
}

void TfrmUpdateClient::FtpClientWorkEnd()
{
    ProgressBar1->setValue(0);
}

void TfrmUpdateClient::closeEvent(QCloseEvent* event)
{
    if (checking_) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

} // namespace kmx
