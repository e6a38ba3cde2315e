/*
 * Converts between a TSoftDistribution and its editable form on disk: one UTF-8 INI file with up
 * to two picture files beside it. Loading fills the "Profile" section through TIniSerializer,
 * converts text properties from UTF-8 to GBK, then reads the "Pictures" section with SimpleIni and
 * decodes each picture by its format name. Saving converts a copy to UTF-8, writes the picture
 * files, then the INI with "Pictures", and last has TIniSerializer write "Profile" into that same
 * file.
 */
#include "ProfileDescription.h"

#include "AtomicFile.h"
#include "GbkText.h"
#include "SimpleIniSetup.h"
#include "TIniSerializer.h"

#include <QDir>
#include <QFileInfo>

namespace kmx {
namespace {

constexpr const char* kProfileSection = "Profile";
constexpr const char* kPicturesSection = "Pictures";
constexpr const char* kSoftKey = "SoftTitleImage";
constexpr const char* kCompKey = "CompTitleImage";

// Sets the caller's text only when one was asked for and always yields false, so callers can
// return it directly.
bool fail(std::string* errorText, const std::string& text)
{
    if (errorText) {
        *errorText = text;
    }
    return false;
}

// Any format name not listed here, empty included, gives "bin".
std::string extensionFor(const std::string& className)
{
    if (className == TSoftDistribution::kGifImage) {
        return "gif";
    }
    if (className == TSoftDistribution::kJpegImage) {
        return "jpg";
    }
    if (className == TSoftDistribution::kBitmap) {
        return "bmp";
    }
    if (className == TSoftDistribution::kPngImage) {
        return "png";
    }
    return "bin";
}

} // namespace

bool LoadProfileDescription(const std::string& fileName, TSoftDistribution& profile, std::string* errorText)
{
    const QFileInfo info(QString::fromStdString(fileName));
    if (!info.isFile()) {
        return fail(errorText, "no description \"" + fileName + "\"");
    }
    if (!TIniSerializer::LoadFromIni(fileName, &profile, kProfileSection, errorText)) {
        return false;
    }
    for (const TPropInfo& prop : profile.Properties().WireOrder()) {
        if (prop.kind == TPropKind::Text) {
            // The file is UTF-8 while the profile keeps GBK, so only Text properties are
            // converted; numbers and flags stay as read.
            profile.SetText(prop, Utf8ToGbk(profile.GetText(prop)));
        }
    }

    CSimpleIniA ini;
    ini.SetUnicode(true);
    ini.LoadFile(fileName.c_str());
    // An empty or absent key clears the picture and succeeds, leaving its format name untouched. A
    // name is resolved against the description's folder. A format name already set on the profile
    // wins; only an empty one is detected from the bytes.
    auto readPicture = [&](const char* key, QByteArray& data, std::string& className) {
        data.clear();
        const std::string name = ini.GetValue(kPicturesSection, key, "");
        if (name.empty()) {
            return true;
        }
        const std::string path = info.dir().filePath(QString::fromStdString(name)).toStdString();
        std::string bytes;
        if (!ReadWholeFile(path, bytes)) {
            return fail(errorText, "cannot read the picture \"" + path + "\"");
        }
        data = QByteArray::fromStdString(bytes);
        if (className.empty()) {
            className = TSoftDistribution::ImageClassNameFor(data);
            if (className.empty()) {
                return fail(errorText, "unknown picture format of \"" + path + "\"");
            }
        }
        return true;
    };
    // The company picture is read only if the software picture succeeded, and nothing is decoded
    // unless both did.
    if (!readPicture(kSoftKey, profile.SoftTitleImageData, profile.ImgSoftTitleClassName) ||
        !readPicture(kCompKey, profile.CompTitleImageData, profile.ImgCompTitleClassName)) {
        return false;
    }
    profile.SoftTitleImage = TSoftDistribution::DecodeImage(profile.SoftTitleImageData, profile.ImgSoftTitleClassName);
    profile.CompTitleImage = TSoftDistribution::DecodeImage(profile.CompTitleImageData, profile.ImgCompTitleClassName);
    return true;
}

bool SaveProfileDescription(const std::string& fileName, const TSoftDistribution& profile, std::string* errorText)
{
    // Converting a copy leaves the caller's profile in GBK; picture bytes are still taken from
    // `profile`.
    TSoftDistribution readable;
    readable.AssignFrom(profile);
    for (const TPropInfo& prop : readable.Properties().WireOrder()) {
        if (prop.kind == TPropKind::Text) {
            readable.SetText(prop, GbkToUtf8(readable.GetText(prop)));
        }
    }
    const QFileInfo info(QString::fromStdString(fileName));
    CSimpleIniA ini;
    ini.SetUnicode(true);
    ini.SetSpaces(false);
    ini.SetValue(kPicturesSection, nullptr, nullptr,
                 "; Distribution profile: the pictures, beside this file, and every field of the profile");
    // Example: "shop.ini" with a PNG soft title writes "shop-soft.png" in the same folder, and
    // only that bare name goes into the key.
    auto writePicture = [&](const char* key, const char* suffix, const QByteArray& data, const std::string& className) {
        if (data.isEmpty()) {
            ini.SetValue(kPicturesSection, key, "");
            return true;
        }
        const std::string name = info.completeBaseName().toStdString() + "-" + suffix + "." + extensionFor(className);
        const std::string path = info.dir().filePath(QString::fromStdString(name)).toStdString();
        if (!WriteFileAtomically(path, std::string_view(data.constData(), static_cast<size_t>(data.size())),
                                 errorText)) {
            return false;
        }
        ini.SetValue(kPicturesSection, key, name.c_str());
        return true;
    };
    if (!writePicture(kSoftKey, "soft", profile.SoftTitleImageData, profile.ImgSoftTitleClassName) ||
        !writePicture(kCompKey, "company", profile.CompTitleImageData, profile.ImgCompTitleClassName)) {
        return false;
    }
    std::string content;
    // A failed write also ends here, and this text replaces whatever text the write reported.
    if (ini.Save(content) < 0 || !WriteFileAtomically(fileName, content, errorText)) {
        return fail(errorText, "cannot write \"" + fileName + "\"");
    }
    // Runs after the INI holding "Pictures" exists, writing the UTF-8 copy's fields under
    // "Profile".
    return TIniSerializer::SaveToIni(fileName, readable, kProfileSection, errorText);
}

} // namespace kmx
