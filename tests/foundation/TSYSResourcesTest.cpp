/*
 * Tests the translation table, whose entries are keyed by class id and resource id and matched
 * without case. The cases cover built-in texts, missing keys added with the caller's default, and
 * language files of serialized entries loaded over the built-ins. TranslateForm is checked as it
 * walks a QObject tree and sets text, title and windowTitle. Texts are held as GBK bytes; the
 * calls that face Qt return QString.
 */
#include "TSYSResources.h"
#include "AtomicFile.h"
#include "GbkText.h"
#include "TSerializer.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QTemporaryDir>
#include <QVariant>

using namespace kmx;

namespace {

// Stand-ins for widgets: an input field (placeholderText) and a box with a title.
class FakeEdit : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QString placeholderText MEMBER placeholder)
public:
    using QObject::QObject;
    // The test checks that text on an input field is left alone even when an entry exists for its
    // name.
    QString text, placeholder;
};

class FakeGroup : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title MEMBER title)
public:
    using QObject::QObject;
    QString title;
};

// Serializes one TResItem, so a language file here is just entries placed end to end.
std::string entry(const char* classId, const char* resId, const std::string& text)
{
    TResItem item;
    item.ClassId = classId;
    item.ResID = resId;
    item.Resource = text;
    std::string bytes;
    TSerializer::Encode(item, bytes);
    return bytes;
}

// Adds a child with one string property and an optional tag; a tag of 0 leaves the tag property
// unset.
QObject* child(QObject* parent, const char* name, const char* property, const QString& value, int tag = 0)
{
    auto* object = new QObject(parent);
    object->setObjectName(name);
    object->setProperty(property, value);
    if (tag) {
        object->setProperty("tag", tag);
    }
    return object;
}

} // namespace

TEST(TSYSResources, BuiltInEntriesWinOverTheCallersDefault)
{
    TSYSResources res;
    // The built-in entry answers a lowercase key, and its text is returned instead of x.
    EXPECT_EQ(GbkToQString(res.GetResText("", "sell", "x")), QStringLiteral("卖出")) << "keys match without case";
    EXPECT_EQ(res.MessageText(30008, "x"), QStringLiteral("交易保证金不足，交易失败."));
    // Both numbers return stored text instead of the default x, so both have entries, even though
    // one entry's text is its own number.
    EXPECT_EQ(res.GetMessageText(60005, "x"), "60005");
    EXPECT_EQ(res.GetMessageText(40000, "x"), "Stop Trading");
}

TEST(TSYSResources, MissingTextIsAddedOnceWithItsDefault)
{
    TSYSResources res;
    const int before = res.Count();
    // An unknown number returns the default and appends one entry at index before, with an empty
    // ClassId and the number as ResID.
    EXPECT_EQ(res.GetMessageText(99999, "x"), "x");
    ASSERT_EQ(res.Count(), before + 1);
    EXPECT_EQ(res.Items(before)->ClassId, "");
    EXPECT_EQ(res.Items(before)->ResID, "99999");
    EXPECT_EQ(res.Items(before)->Resource, "x");
    // The second call finds that entry, so the new default y is ignored and nothing is added.
    EXPECT_EQ(res.GetMessageText(99999, "y"), "x");
    EXPECT_EQ(res.Count(), before + 1);
}

TEST(TSYSResources, LoadOverridesBuiltInsKeepsGoodEntriesOfADamagedFileAndSorts)
{
    QTemporaryDir dir;
    TSYSResources res;
    res.FileName = TSYSResources::LanguageFileName(dir.path().toStdString(), "English");
    const int builtIns = res.Count();
    std::string file =
        entry("frmLogin", "btnOk", "OK") + entry("", "Sell", "Sell") + entry("Zed", "a", "1") + entry("Zed", "B", "2");
    // Nine bytes of a further entry cut it mid-record, so decoding stops after the four whole
    // entries.
    std::string damaged = file + entry("frmLogin", "lost", "never read").substr(0, 9);
    ASSERT_TRUE(WriteFileAtomically(res.FileName, damaged));

    // LoadFromFile reports false, yet the four good entries apply. Sell replaces a built-in entry,
    // so Count grows by 3, not 4.
    EXPECT_FALSE(res.LoadFromFile()) << "the file stops decoding part-way";
    EXPECT_EQ(res.GetResText("", "Sell", "x"), "Sell");
    EXPECT_EQ(res.GetResText("FRMLOGIN", "BTNOK", "x"), "OK");
    EXPECT_EQ(res.Count(), builtIns + 3);
    std::vector<std::string> order;
    for (int i = 0; i < res.Count(); ++i) {
        if (res.Items(i)->ClassId == "Zed" || res.Items(i)->ClassId == "frmLogin") {
            order.push_back(res.Items(i)->ClassId + "/" + res.Items(i)->ResID);
        }
    }
    // Sorting is by raw bytes: uppercase Z (0x5A) comes before lowercase f, and B before a.
    EXPECT_EQ(order, (std::vector<std::string>{"Zed/B", "Zed/a", "frmLogin/btnOk"})) << "exact byte order";
    EXPECT_EQ(res.Items(0)->ClassId, "") << "shared texts sort first";

    // Saving writes the table as it stands; loading that again changes nothing.
    const std::string saved = res.WriteAll();
    ASSERT_TRUE(res.SaveToFile());
    ASSERT_TRUE(res.LoadFromFile());
    EXPECT_EQ(res.WriteAll(), saved);

    res.FileName = dir.filePath("missing.lng").toStdString();
    // A missing file returns true and resets the table to the built-ins, dropping the loaded
    // entries.
    EXPECT_TRUE(res.LoadFromFile());
    EXPECT_EQ(res.Count(), builtIns) << "a missing file leaves the built-in entries only";
}

TEST(TSYSResources, TranslateFormHonoursTag99SeparatorsAndInputFields)
{
    TSYSResources res;
    // Each GetResText call seeds an entry, so TranslateForm finds a translation under these names.
    res.GetResText("frmMain", "Caption", "Main window");
    res.GetResText("frmMain", "lblAccount", "Account");
    res.GetResText("frmMain", "mnuSep", "never");
    res.GetResText("frmMain", "lblKeep", "never");
    res.GetResText("frmMain", "edtUser", "never");
    res.GetResText("frmMain", "grpProxy", "Proxy");
    res.GetResText("frmMain", "lblBlank", "");

    QObject form;
    form.setObjectName("frmMain");
    form.setProperty("windowTitle", QStringLiteral("主窗口"));
    auto* panel = child(&form, "pnlTop", "text", "");
    QObject* account = child(panel, "lblAccount", "text", QStringLiteral("账户"));
    // Text of - marks a separator, which keeps its text despite the seeded entry.
    QObject* separator = child(&form, "mnuSep", "text", "-");
    QObject* keep = child(&form, "lblKeep", "text", QStringLiteral("保持"), TSYSResources::kNoTranslateTag);
    QObject* blank = child(&form, "lblBlank", "text", QStringLiteral("空"));
    // An object without a name is skipped.
    QObject* unnamed = child(&form, "", "text", QStringLiteral("无名"));
    // lblNew has no entry, so its text stays and is recorded as a new entry in GBK.
    QObject* fresh = child(&form, "lblNew", "text", QStringLiteral("新"));
    auto* edit = new FakeEdit(&form);
    edit->setObjectName("edtUser");
    edit->text = "800123";
    auto* group = new FakeGroup(&form);
    group->setObjectName("grpProxy");
    group->title = QStringLiteral("代理");

    // The form's windowTitle is looked up under the resource id Caption.
    res.TranslateForm(&form);
    EXPECT_EQ(form.property("windowTitle").toString(), "Main window");
    EXPECT_EQ(account->property("text").toString(), "Account") << "nested controls are translated";
    EXPECT_EQ(separator->property("text").toString(), "-");
    EXPECT_EQ(keep->property("text").toString(), QStringLiteral("保持"));
    EXPECT_EQ(blank->property("text").toString(), QStringLiteral("空")) << "an empty translation is not used";
    EXPECT_EQ(unnamed->property("text").toString(), QStringLiteral("无名"));
    EXPECT_EQ(fresh->property("text").toString(), QStringLiteral("新"));
    EXPECT_EQ(res.GetResText("frmMain", "lblNew", "x"), Utf8ToGbk("新")) << "the text asked for is now listed";
    EXPECT_EQ(edit->text, "800123");
    EXPECT_EQ(group->title, "Proxy");

    QObject dialog;
    dialog.setObjectName("frmMain");
    // The tag on the form itself stops the whole form from being translated.
    dialog.setProperty("tag", TSYSResources::kNoTranslateTag);
    dialog.setProperty("windowTitle", QStringLiteral("保持"));
    res.TranslateForm(&dialog);
    EXPECT_EQ(dialog.property("windowTitle").toString(), QStringLiteral("保持"));

    dialog.setProperty("tag", 0);
    // The second argument replaces the object name as the class id. With no frmOther Caption
    // entry, the current title stays and is added as that entry.
    res.TranslateForm(&dialog, "frmOther");
    EXPECT_EQ(dialog.property("windowTitle").toString(), QStringLiteral("保持")) << "frmOther has no caption yet";
    EXPECT_EQ(GbkToQString(res.GetResText("frmOther", "Caption", "x")), QStringLiteral("保持"));
}

TEST(TSYSResources, SelectLanguageLoadsTheFileOfTheListEntry)
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    ASSERT_TRUE(WriteFileAtomically(folder + "/English.lng", entry("", "LIVE", "Live account")));
    TSYSResources res;
    const struct
    {
        int index;
        const char* file;
        int kind;
        const char* live;
    } cases[] = {{0, "/English.lng", 0, "Live account"},
                 {2, "/Traditional.lng", 2, "真实账户"},
                 {7, "/Simplified.lng", 1, "真实账户"}};
    for (const auto& c : cases) {
        EXPECT_TRUE(res.SelectLanguage(folder, c.index));
        EXPECT_EQ(res.FileName, folder + c.file);
        EXPECT_EQ(res.GetLanguageKind(), c.kind);
        EXPECT_EQ(GbkToUtf8(res.GetResText("", "LIVE", "x")), c.live) << c.index;
    }
}

TEST(TSYSResources, LanguageKindFollowsTheFileName)
{
    // Only the file's own name counts, not its folders: Simplified gives 1, English 0, and
    // anything else, including empty, 2.
    const std::pair<const char*, int> cases[] = {{"/opt/kmx/Simplified.lng", 1},  {"/opt/kmx/English.lng", 0},
                                                 {"/opt/kmx/Traditional.lng", 2}, {"/opt/English/Simplified.lng", 1},
                                                 {"/opt/Simplified/x.lng", 2},    {"", 2}};
    TSYSResources res;
    for (const auto& [file, kind] : cases) {
        res.FileName = file;
        EXPECT_EQ(res.GetLanguageKind(), kind) << file;
    }
}

#include "TSYSResourcesTest.moc"
