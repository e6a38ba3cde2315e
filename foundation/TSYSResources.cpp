/*
 * Keeps the language table of translated texts. The table is loaded from a per-language file,
 * topped up with a fixed set of built-in entries, and stably sorted by form and key. Look-ups
 * match form and key with SameTextNoCase and, on a miss, append the default text as a new entry so
 * later calls return it. Qt wrappers convert between QString and GBK around these look-ups, and
 * TranslateForm walks a form's children and replaces their captions. LoadFromStream and GetResText
 * hold the collection mutex while they change the table.
 */
#include "TSYSResources.h"

#include "AtomicFile.h"
#include "DebugLog.h"
#include "GbkText.h"
#include "TextCompare.h"
#include "TextUtils.h"

#include <QMetaProperty>
#include <QObject>
#include <QVariant>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <tuple>
#include <vector>

namespace kmx {
namespace {

struct BuiltIn
{
    const char* resId;
    const char* text; // UTF-8 here; the table holds GBK
};

// The terminal's own texts, present whatever language file is loaded.
constexpr BuiltIn kBuiltIns[] = {
    {"PRACTICE", "模拟账户"},
    {"LIVE", "真实账户"},
    {"Bid", "卖价"},
    {"Ask", "买价"},
    {"Sell", "卖出"},
    {"Buy", "买入"},
    {"SellES", "卖出止损"},
    {"SellEL", "卖出限价"},
    {"BuyES", "买入止损"},
    {"BuyEL", "买入限价"},
    {"MarketBill", "市价订单"},
    {"PendingBill", "委托交易"},
    {"MarketClose", "市价平仓"},
    {"StopLimit", "止损止盈"},
    {"Low", "最低"},
    {"High", "最高"},
    {"Open", "开"},
    {"Close", "收"},
    {"Date", "时间"},
    {"SymbolCloseAll", "平仓所有开仓"},
    {"ConfirmSymbolCloseAll2", "平仓所有开仓%s%s仓位?"},
    {"ChangePasswordSucc", "修改密码成功。"},
    {"ResSigoffSysConfirmMessage", "你确定退出 %s ?"},
    {"AccountSimpleInfoShow", "账户 <B>%s</B>  余额 <B>%s</B> 净值 <B>%s</B> 浮动盈亏 <B>%s</B> 可用保证金 <B>%s</B> "
                              "风险率 <B>%s</B>"},
    {"Pricepanel", "交易面板-报价交易"},
    {"MarketCharting", "行情图表"},
    {"AccInfo", "账户信息"},
    {"RegistCustFailed", "注册账户失败,请稍后再试."},
    {"RegistCustSuccess", "注册账户成功, 登录名: %s  密码: %s"},
    // Message numbers.
    {"10001", "未知的错误."},
    {"10002", "网络连接无效或操作超时网络连接无效或操作超时"},
    {"10003", "对象序列化错误"},
    {"20002", "帐号为空，操作失败."},
    {"20003", "帐号不存在,操作失败"},
    {"20004", "帐号被禁用或过期,登录失败"},
    {"20005", "密码错误,登录失败"},
    {"20006", "修改密码失败"},
    {"20007", "设置账户规则失败。"},
    {"20100", "新建账户未知错误."},
    {"20101", "客户名称不能为空."},
    {"20102", "归属代理不能为空."},
    {"20103", "不允许注册模拟账户."},
    {"20104", "新建账户重复."},
    {"30000", "交易发生未知错误."},
    {"30001", "停止交易，操作不能完成."},
    {"30002", "未知的交易类型，操作失败."},
    {"30003", "未知的错误，交易无法进行."},
    {"30004", "订单号为空，操作失败."},
    {"30005", "无效的商品品种."},
    {"30006", "无效的交易帐号."},
    {"30007", "无效的交易数量."},
    {"30008", "交易保证金不足，交易失败."},
    {"30009", "无效的订单，操作失败."},
    {"30010", "无效的订单号，订单已经被平仓."},
    {"30011", "无效的订单号，订单已经被取消或生效."},
    {"30012", "该订单不能被取消."},
    {"30013", "操作被拒绝."},
    {"30014", "该订单不能被删除."},
    {"30015", "价格已发生改变,操作失败."},
    {"30030", "超过交易限制"},
    {"30051", "Account Register failed, please check AccountId."},
    {"40000", "Stop Trading"},
    {"40001", "System error."},
    {"50001", "拒绝操作"},
    {"50002", "系统拒绝登录"},
    {"60001", "价格发生变化,操作失败."},
    {"60002", "60002"},
    {"60003", "60003"},
    {"60004", "60004"},
    {"60005", "60005"},
    {"60006", "60006"},
    {"60007", "60007"},
    {"60008", "60008"},
    {"60009", "60009"},
};

// The built-in entries as GBK, converted once.
const std::vector<std::pair<std::string, std::string>>& builtInEntries()
{
    // Converted at first use through a function-local static and reused by every later table load.
    static const std::vector<std::pair<std::string, std::string>> entries = [] {
        std::vector<std::pair<std::string, std::string>> out;
        for (const BuiltIn& b : kBuiltIns) {
            out.emplace_back(b.resId, Utf8ToGbk(b.text));
        }
        return out;
    }();
    return entries;
}

// An object without a "tag" property gives an invalid QVariant and is translated.
bool hasNoTranslateTag(const QObject* object)
{
    const QVariant tag = object->property("tag");
    return tag.isValid() && tag.toInt() == TSYSResources::kNoTranslateTag;
}

// The property that holds an object's caption, or null when it has none that may be translated.
const char* captionProperty(const QObject* object)
{
    const QMetaObject* meta = object->metaObject();
    // Checks "text" before "title": a declared property settles the answer at once, writable or
    // not, while a dynamic property of that name is taken as-is.
    if (meta->indexOfProperty("placeholderText") >= 0) {
        return nullptr; // an input field: its text is the user's
    }
    for (const char* name : {"text", "title"}) {
        const int index = meta->indexOfProperty(name);
        if (index >= 0) {
            return meta->property(index).isWritable() ? name : nullptr;
        }
        if (object->dynamicPropertyNames().contains(name)) {
            return name;
        }
    }
    return nullptr;
}

} // namespace

// Built-ins are added and sorted here, so the table answers look-ups before any file is loaded.
TSYSResources::TSYSResources() : TCollectionExOf<TResItem>("TSYSResources")
{
    addMissingBuiltIns();
    sortTable();
}

std::string TSYSResources::LanguageFileName(const std::string& folder, std::string_view language)
{
    return JoinPath(folder, std::string(language) + ".lng");
}

bool TSYSResources::LoadFromFile()
{
    std::string content;
    std::error_code error;
    const auto size = std::filesystem::file_size(FileName, error);
    // A size error, such as a missing file, skips this check. A file that is too large is logged
    // and an empty stream is loaded, which leaves only the built-ins, and the call returns false.
    if (!error && size > kMaxFileBytes) {
        WriteLogFmt("TSYSResources.LoadFromFile: %s is too large", FileName.c_str());
        LoadFromStream(content);
        return false;
    }
    if (!ReadWholeFile(FileName, content)) {
        content.clear(); // a missing file leaves the built-in entries only
    }
    return LoadFromStream(content);
}

bool TSYSResources::LoadFromStream(const std::string& stream)
{
    std::lock_guard guard(Mutex());
    // Clearing first makes a new language replace the old one rather than merge with it.
    Clear();
    const bool whole = TCollectionEx::LoadFromStream(stream);
    // Built-ins fill only keys the file lacks, so the file's text wins.
    addMissingBuiltIns();
    sortTable();
    return whole;
}

bool TSYSResources::SelectLanguage(const std::string& folder, int index)
{
    if (index < 0 || index >= static_cast<int>(std::size(kLanguageNames))) {
        // Any out-of-range index falls back to entry 1 of kLanguageNames.
        index = 1;
    }
    FileName = LanguageFileName(folder, kLanguageNames[index]);
    return LoadFromFile();
}

void TSYSResources::addMissingBuiltIns()
{
    for (const auto& [resId, text] : builtInEntries()) {
        // Only shared entries (empty ClassId) are checked, so a form entry with the same ResID
        // does not stop the built-in from being added.
        if (!find("", resId)) {
            TResItem* item = Add();
            item->ResID = resId;
            item->Resource = text;
        }
    }
}

void TSYSResources::sortTable()
{
    // The three strings are moved out, the rows are sorted by (ClassId, ResID) with Resource not
    // part of the key, and the table is refilled through Clear and Add rather than reordered in
    // place.
    std::vector<std::tuple<std::string, std::string, std::string>> rows;
    rows.reserve(static_cast<size_t>(Count()));
    for (int i = 0; i < Count(); ++i) {
        TResItem* item = Items(i);
        rows.emplace_back(std::move(item->ClassId), std::move(item->ResID), std::move(item->Resource));
    }
    // std::string compares bytes as unsigned char: the exact, case-sensitive order.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    Clear();
    for (auto& [classId, resId, resource] : rows) {
        TResItem* item = Add();
        item->ClassId = std::move(classId);
        item->ResID = std::move(resId);
        item->Resource = std::move(resource);
    }
}

// A linear scan that returns the first match and takes no lock itself; it does not depend on the
// sort order.
TResItem* TSYSResources::find(std::string_view classId, std::string_view resId) const
{
    for (int i = 0; i < Count(); ++i) {
        TResItem* item = Items(i);
        if (SameTextNoCase(item->ClassId, classId) && SameTextNoCase(item->ResID, resId)) {
            return item;
        }
    }
    return nullptr;
}

std::string TSYSResources::GetResText(std::string_view classId, std::string_view resId, std::string_view defaultText)
{
    std::lock_guard guard(Mutex());
    if (const TResItem* item = find(classId, resId)) {
        return item->Resource;
    }
    // On a miss the default is stored unsorted, so the table gathers every key asked for. For
    // example, GetResText("FrmLogin", "Caption", "Login") adds that row and returns "Login".
    TResItem* item = Add();
    item->ClassId = classId;
    item->ResID = resId;
    item->Resource = defaultText;
    return std::string(defaultText);
}

std::string TSYSResources::GetMessageText(int code, std::string_view defaultText)
{
    // Message codes are shared entries keyed by their decimal text, so 20005 looks up "20005".
    return GetResText("", std::to_string(code), defaultText);
}

QString TSYSResources::ResText(std::string_view classId, std::string_view resId, const QString& defaultText)
{
    // The default is converted to GBK for storage, and the result is converted back to QString.
    return GbkToQString(GetResText(classId, resId, QStringToGbk(defaultText)));
}

QString TSYSResources::MessageText(int code, const QString& defaultText)
{
    return ResText("", std::to_string(code), defaultText);
}

void TSYSResources::TranslateForm(QObject* form, std::string classId)
{
    if (!form) {
        return;
    }
    if (classId.empty()) {
        // An empty classId falls back to the form's objectName.
        classId = form->objectName().toStdString();
    }
    // Hold repaints of a widget form while its texts change one by one.
    const bool canHoldUpdates = form->metaObject()->indexOfProperty("updatesEnabled") >= 0;
    // Repaints are held only when updates were enabled, so a form that was already held stays held
    // afterwards.
    const bool updatesWere = canHoldUpdates && form->property("updatesEnabled").toBool();
    if (updatesWere) {
        form->setProperty("updatesEnabled", false);
    }

    if (!hasNoTranslateTag(form)) {
        // The form's own caption is stored under the key "Caption" within its classId.
        const QString caption = form->property("windowTitle").toString();
        form->setProperty("windowTitle", ResText(classId, "Caption", caption));
    }
    for (QObject* child : form->findChildren<QObject*>()) {
        const QString name = child->objectName();
        // Qt's own helper objects carry names beginning "qt_"; they are no part of the form.
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || hasNoTranslateTag(child)) {
            continue;
        }
        const char* property = captionProperty(child);
        if (!property) {
            continue;
        }
        const QString caption = child->property(property).toString();
        // Empty captions and "-" are skipped, so they never become keys.
        if (caption.isEmpty() || caption == QLatin1String("-")) {
            continue;
        }
        // The key is the child's objectName; an empty result leaves the caption as it was.
        const QString text = ResText(classId, name.toStdString(), caption);
        if (!text.isEmpty()) {
            child->setProperty(property, text);
        }
    }

    if (updatesWere) {
        form->setProperty("updatesEnabled", true);
    }
}

int TSYSResources::GetLanguageKind() const
{
    // Only the file name after the last '/' or '\' is checked. "Simplified" is tested first, so a
    // name containing both words gives 1; a name containing neither gives 2.
    const size_t slash = FileName.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
    if (name.find("Simplified") != std::string::npos) {
        return 1;
    }
    if (name.find("English") != std::string::npos) {
        return 0;
    }
    return 2;
}

} // namespace kmx
