// kmxcli: the console terminal. Logs in exactly as the desktop terminal does (the server groups and
// line choice of the program folder's "Distribution.dst" and "user.cfg", or explicit servers),
// loads the account, then runs one command and prints its result as JSON.
//
// Exit status: 0 success, 1 the server refused or the command failed (the language table's text on
// standard error), 2 usage error, 3 no server could be reached.

#include "DateTimeUtils.h"
#include "GbkText.h"
#include "TAppDM.h"
#include "TClientTrading.h"
#include "TRecord.h"

#include <QCoreApplication>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

using namespace kmx;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoServer = 3;

constexpr const char* kUsage =
    "usage: kmxcli [--dir FOLDER] [--host H --trade-port N --tick-port N --data-host H --data-port N]\n"
    "              [--proxy none|http|socks4|socks5 --proxy-host H --proxy-port N --proxy-user U]\n"
    "              [--lang English|Simplified|Traditional] --account ID [--live] [--password-stdin]\n"
    "              COMMAND\n"
    "commands: account, products\n"
    "The password comes from KMX_PASSWORD or, with --password-stdin, from the first line of standard\n"
    "input; a proxy password from KMX_PROXY_PASSWORD.\n";

struct Options
{
    std::string dir;
    std::string host;
    int tradePort = 0;
    int tickPort = 0;
    std::string dataHost;
    int dataPort = 0;
    std::string proxy;
    std::string proxyHost;
    int proxyPort = 0;
    std::string proxyUser;
    std::string language;
    std::string account;
    bool live = false;
    bool passwordStdin = false;
    std::vector<std::string> command;
};

int Usage(const std::string& problem)
{
    std::cerr << "kmxcli: " << problem << "\n" << kUsage;
    return kExitUsage;
}

bool ParsePort(const std::string& text, int& port)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535) {
        return false;
    }
    port = value;
    return true;
}

// Reads the options before the command; false with a text for a usage error.
bool ParseOptions(const std::vector<std::string>& args, Options& o, std::string& problem)
{
    const std::map<std::string, std::string*> texts = {
        {"--dir", &o.dir},
        {"--host", &o.host},
        {"--data-host", &o.dataHost},
        {"--proxy", &o.proxy},
        {"--proxy-host", &o.proxyHost},
        {"--proxy-user", &o.proxyUser},
        {"--lang", &o.language},
        {"--account", &o.account},
    };
    const std::map<std::string, int*> ports = {
        {"--trade-port", &o.tradePort},
        {"--tick-port", &o.tickPort},
        {"--data-port", &o.dataPort},
        {"--proxy-port", &o.proxyPort},
    };
    size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--live") {
            o.live = true;
        } else if (arg == "--password-stdin") {
            o.passwordStdin = true;
        } else if (texts.count(arg) || ports.count(arg)) {
            if (i + 1 >= args.size()) {
                problem = arg + " needs a value";
                return false;
            }
            const std::string& value = args[++i];
            if (texts.count(arg)) {
                *texts.at(arg) = value;
            } else if (!ParsePort(value, *ports.at(arg))) {
                problem = arg + ": not a port: " + value;
                return false;
            }
        } else if (arg.rfind("--", 0) == 0) {
            problem = "unknown option " + arg;
            return false;
        } else {
            break;
        }
    }
    o.command.assign(args.begin() + long(i), args.end());
    if (o.account.empty()) {
        problem = "--account is required";
        return false;
    }
    if (o.command.empty()) {
        problem = "no command";
        return false;
    }
    if (!o.host.empty() && (o.tradePort == 0 || o.tickPort == 0)) {
        problem = "--host needs --trade-port and --tick-port";
        return false;
    }
    return true;
}

// ---- JSON ----

std::string JsonString(std::string_view utf8)
{
    std::string out = "\"";
    for (unsigned char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

std::string JsonNumber(double value)
{
    if (!std::isfinite(value)) {
        return "null";
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Whether a property holds a password (or its digest); those are never printed.
bool IsSecret(std::string_view name)
{
    std::string lower(name);
    for (char& c : lower) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower.find("password") != std::string::npos;
}

// The record's properties in wire order; texts converted from GBK, times as local date-time text
// (null for an empty time). `extra` is appended as it stands ("key": value pairs).
std::string RecordJson(const TRecord& record, const std::string& extra = {})
{
    std::string out = "{";
    bool first = true;
    for (const TPropInfo& prop : record.Properties().WireOrder()) {
        if (IsSecret(prop.name)) {
            continue;
        }
        out += first ? "" : ",";
        first = false;
        out += JsonString(prop.name) + ":";
        if (prop.kind == TPropKind::Bool) {
            out += record.GetOrdinal(prop) ? "true" : "false";
        } else if (IsOrdinalKind(prop.kind)) {
            out += std::to_string(record.GetOrdinal(prop));
        } else if (prop.kind == TPropKind::DateTime) {
            const double value = record.GetFloat(prop);
            if (value == 0) {
                out += "null";
            } else {
                std::string text = FormatDateTime("yyyy-mm-dd hh:nn:ss", value);
                const size_t space = text.find(' ');
                if (space != std::string::npos) {
                    text[space] = 'T';
                }
                out += JsonString(text);
            }
        } else if (IsFloatKind(prop.kind)) {
            out += JsonNumber(record.GetFloat(prop));
        } else if (prop.kind == TPropKind::WideText) {
            out += JsonString(record.GetText(prop));
        } else {
            out += JsonString(GbkToUtf8(record.GetText(prop)));
        }
    }
    if (!extra.empty()) {
        out += (first ? "" : ",") + extra;
    }
    return out + "}";
}

void PrintFailure(const std::string& gbkText)
{
    std::cerr << GbkToUtf8(gbkText) << "\n";
}

// Explicit servers replace the profile's groups: both lines of group 1, no further groups.
void UseExplicitServer(TAppDM& app, const Options& o)
{
    TSoftDistribution& p = app.SoftDistribution;
    p.TradeHost = p.TradeHostB = o.host;
    p.TradePort = o.tradePort;
    p.TickPort = o.tickPort;
    for (std::string* host : {&p.TradeHost2, &p.TradeHost3, &p.TradeHost4, &p.TradeHost5}) {
        host->clear();
    }
    if (!o.dataHost.empty()) {
        p.DataHost = p.DataHost2 = o.dataHost;
    }
    if (o.dataPort != 0) {
        p.DataPort = o.dataPort;
    }
}

bool ApplyProxy(TAppDM& app, const Options& o, std::string& problem)
{
    if (o.proxy.empty()) {
        return true;
    }
    static const std::map<std::string, int> kinds = {
        {"none", fwNone}, {"http", fwTunnel}, {"socks4", fwSOCKS4}, {"socks5", fwSOCKS5}};
    const auto kind = kinds.find(o.proxy);
    if (kind == kinds.end()) {
        problem = "--proxy: one of none, http, socks4, socks5";
        return false;
    }
    TClientConfig& c = app.ClientConfig;
    c.ProxyIs = kind->second;
    if (!o.proxyHost.empty()) {
        c.ProxyHost = o.proxyHost;
    }
    if (o.proxyPort != 0) {
        c.ProxyPort = o.proxyPort;
    }
    if (!o.proxyUser.empty()) {
        c.ProxyUser = Utf8ToGbk(o.proxyUser);
    }
    if (const char* password = std::getenv("KMX_PROXY_PASSWORD")) {
        c.ProxyPassword = Utf8ToGbk(password);
    }
    return true;
}

bool ApplyLanguage(TAppDM& app, const Options& o, std::string& problem)
{
    if (o.language.empty()) {
        return true;
    }
    for (int i = 0; i < int(std::size(TSYSResources::kLanguageNames)); ++i) {
        if (o.language == TSYSResources::kLanguageNames[i]) {
            app.SysResources.SelectLanguage(app.ProgramFolder, i);
            return true;
        }
    }
    problem = "--lang: one of English, Simplified, Traditional";
    return false;
}

int RunCommand(TAppDM& app, const std::vector<std::string>& command)
{
    const std::string& name = command[0];
    if (name == "account") {
        std::cout << RecordJson(app.Customer, "\"riskRatio\":" + JsonNumber(app.Customer.GetRiskRatio())) << "\n";
        return kExitOk;
    }
    if (name == "products") {
        for (int i = 0; i < app.Products.Count(); ++i) {
            std::cout << RecordJson(*app.Products.Items(i)) << "\n";
        }
        return kExitOk;
    }
    return kExitUsage;
}

bool KnownCommand(const std::vector<std::string>& command)
{
    return command.size() == 1 && (command[0] == "account" || command[0] == "products");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << kUsage;
        return kExitOk;
    }
    Options o;
    std::string problem;
    if (!ParseOptions(args, o, problem)) {
        return Usage(problem);
    }
    if (!KnownCommand(o.command)) {
        return Usage("unknown command or arguments: " + o.command[0]);
    }

    std::string password;
    if (o.passwordStdin) {
        if (!std::getline(std::cin, password)) {
            return Usage("no password on standard input");
        }
        if (!password.empty() && password.back() == '\r') {
            password.pop_back();
        }
    } else if (const char* fromEnvironment = std::getenv("KMX_PASSWORD")) {
        password = fromEnvironment;
    } else {
        return Usage("no password: set KMX_PASSWORD or use --password-stdin");
    }

    TAppDM app(o.dir);
    if (!o.host.empty()) {
        UseExplicitServer(app, o);
    }
    if (!ApplyProxy(app, o, problem) || !ApplyLanguage(app, o, problem)) {
        return Usage(problem);
    }

    std::string error;
    int serverIndex = 0;
    int line = app.ClientConfig.LastNet;
    int errorNumber = 0;
    const int accountType = o.live ? TAppDM::kLiveAccount : TAppDM::kPracticeAccount;
    if (!app.Login(o.account, password, &error, serverIndex, line, accountType, &errorNumber)) {
        PrintFailure(error);
        return errorNumber == TClientTrading::kMsgNetworkError ? kExitNoServer : kExitFailed;
    }
    if (!app.LoadAccountData(&error)) {
        PrintFailure(error);
        return app.ClientTrading.GetConnected() ? kExitFailed : kExitNoServer;
    }
    return RunCommand(app, o.command);
}
