#pragma once

#include "TCollectionEx.h"
#include "TResItem.h"

#include <QString>

#include <string>
#include <string_view>

class QObject;

namespace kmx {

// The language table: built-in Chinese texts, overridden by a language file ("English.lng",
// "Simplified.lng" or "Traditional.lng" in the program folder: encoded TResItem records, no
// header). Every screen takes its captions and every message its text from here; a text asked for
// and not found is added with the caller's default, so a table saved later lists every text the
// program used. Texts are GBK; the Q-variants convert at the boundary.
class TSYSResources : public TCollectionExOf<TResItem>
{
public:
    // The language names of the login screen's list, in its order, and of the files.
    static constexpr const char* kLanguageNames[] = {"English", "Simplified", "Traditional"};
    // The same list as the login screen shows it (UTF-8), and as "user.cfg" remembers it (in GBK).
    static constexpr const char* kLanguageDisplayNames[] = {"English", "简体中文", "繁體中文"};
    // A form or control whose dynamic property "tag" holds this value is never translated.
    static constexpr int kNoTranslateTag = 99;
    // A language file larger than this is not read (the built-in entries stay).
    static constexpr size_t kMaxFileBytes = 16 * 1024 * 1024;

    // Holds the built-in entries.
    TSYSResources();

    // "<folder>/<language>.lng".
    static std::string LanguageFileName(const std::string& folder, std::string_view language);

    // Empties the table, decodes FileName when it exists (a record that fails ends the file, the
    // entries before it stay), adds every built-in entry still missing and sorts by ClassId, then
    // ResID (exact byte order). False when the file stopped decoding part-way.
    bool LoadFromFile() override;
    // The same over the bytes of a language file.
    bool LoadFromStream(const std::string& stream) override;

    // The language of the login screen's list entry `index` (another index counts as Simplified):
    // FileName becomes "<folder>/<language>.lng", then LoadFromFile.
    bool SelectLanguage(const std::string& folder, int index);

    // The Resource of the first entry whose ClassId and ResID equal the arguments (ASCII letters
    // without regard to case). When there is none, an entry with `defaultText` is added and
    // `defaultText` returned.
    std::string GetResText(std::string_view classId, std::string_view resId, std::string_view defaultText);
    // GetResText with an empty ClassId and the decimal code.
    std::string GetMessageText(int code, std::string_view defaultText);
    QString ResText(std::string_view classId, std::string_view resId, const QString& defaultText);
    QString MessageText(int code, const QString& defaultText);

    // Translates a form: unless its "tag" is 99, its "windowTitle" from (classId, "Caption"); then
    // every named descendant whose "tag" is not 99 and whose caption ("text", else "title") is
    // neither empty nor "-" takes (classId, its name) when that is not empty. Input fields (objects
    // with a "placeholderText" property) keep their text. classId defaults to the form's
    // objectName. Screen updates of the form are held while it runs.
    void TranslateForm(QObject* form, std::string classId = {});

    // 1 when the file name of FileName contains "Simplified", else 0 when it contains "English",
    // else 2.
    int GetLanguageKind() const;

private:
    void addMissingBuiltIns();
    void sortTable();
    TResItem* find(std::string_view classId, std::string_view resId) const;
};

} // namespace kmx
