// Skins from outside: whatever an appearance bundle's Info.plist says over its fixed small
// images, reading either gives a skin whose every control and knob draws within an image, or
// refuses with "QFAppearanceException" and keeps what the skin had before.
#include "QFFuzzSupport.h"

#include "QFUserInterface/Appearance/QFBitmapAppearance.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Graphics/QFImage.h"

#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Strings/QFString.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A 32 x 16 field and an 8 x 8 knob, as the test skin has them.
constexpr uint8_t kFieldPNG[] {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x10, 0x08, 0x06, 0x00, 0x00, 0x00, 0x77, 0x00, 0x7d,
    0x59, 0x00, 0x00, 0x00, 0x4c, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x14, 0xd1, 0xa8, 0xf8,
    0xcf, 0x30, 0x80, 0x80, 0x85, 0x81, 0x81, 0x81, 0x41, 0xa3, 0xe2, 0x09, 0x03, 0x1b, 0x03, 0x03,
    0x0a, 0x66, 0x47, 0xe3, 0x53, 0x5b, 0x8c, 0x9d, 0x81, 0x81, 0x41, 0xa5, 0x43, 0x06, 0xe2, 0x00,
    0x06, 0x06, 0x26, 0x1a, 0xfb, 0x13, 0x37, 0x18, 0x75, 0xc0, 0xa8, 0x03, 0x46, 0x1d, 0x30, 0xea,
    0x80, 0x51, 0x07, 0x8c, 0x3a, 0x80, 0x85, 0x81, 0x81, 0x81, 0xe1, 0x46, 0xc7, 0xc0, 0x39, 0x00,
    0x00, 0xd7, 0x71, 0x06, 0x6d, 0x5d, 0xb2, 0xd1, 0x19, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e,
    0x44, 0xae, 0x42, 0x60, 0x82,
};
constexpr uint8_t kKnobPNG[] {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x08, 0x06, 0x00, 0x00, 0x00, 0xc4, 0x0f, 0xbe,
    0x8b, 0x00, 0x00, 0x00, 0x29, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x64, 0x60, 0x60, 0xf8,
    0xcf, 0x80, 0x07, 0xb0, 0x30, 0x30, 0x30, 0x30, 0xfc, 0x6f, 0xc0, 0x2e, 0xc9, 0xd8, 0xc0, 0xc0,
    0xc0, 0x84, 0x4f, 0x37, 0x03, 0xc3, 0xe0, 0x50, 0xc0, 0xc8, 0x40, 0xc0, 0x9b, 0x00, 0xe1, 0xda,
    0x04, 0x0f, 0xd2, 0xa0, 0x3e, 0xf8, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42,
    0x60, 0x82,
};

// If the file cannot be opened, nothing is written and no error is reported.
void writeFile(const std::string& path, const uint8_t* bytes, size_t size)
{
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes, 1, size, file);
        std::fclose(file);
    }
}

// The bundle folder, made once with the images; each input becomes its Info.plist. A plain
// array, so it outlives every destructor and the exit handler can remove the folder.
char gBundleFolder[64];

// rmdir removes only empty folders, so the three files go first, then the bundle folder, then its
// parent from mkdtemp, found by cutting the path at its last slash.
void removeBundleFolder()
{
    const std::string folder = gBundleFolder;
    for (const char* name : { "/Info.plist", "/Field.png", "/Knob.png" })
        std::remove((folder + name).c_str());
    ::rmdir(folder.c_str());
    ::rmdir(folder.substr(0, folder.rfind('/')).c_str());
}

bool makeBundleFolder()
{
    // A static local runs its initializer once per process, and a failure is remembered as well;
    // after a failure every later input returns 0 without trying again.
    static const bool made = [] {
        // mkdtemp fills in the X characters in place, so the pattern afterwards holds the folder
        // it created.
        char pattern[] = "/tmp/fennic-skin-fuzz-XXXXXX";
        if (!::mkdtemp(pattern))
            return false;
        // The resulting path has 44 characters: 28 for the temporary folder and 16 for
        // "/Fuzz.appearance". With its terminator it fits easily in the 64-byte array.
        std::snprintf(gBundleFolder, sizeof gBundleFolder, "%s/Fuzz.appearance", pattern);
        if (::mkdir(gBundleFolder, 0700) != 0)
            return false;
        // The exit handler is registered only once both folders exist, so it never runs against a
        // half-made path.
        std::atexit(&removeBundleFolder);
        writeFile(std::string(gBundleFolder) + "/Field.png", kFieldPNG, sizeof kFieldPNG);
        writeFile(std::string(gBundleFolder) + "/Knob.png", kKnobPNG, sizeof kKnobPNG);
        return true;
    }();
    return made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Inputs over 65536 bytes are skipped before any file is touched.
    if (size > (1 << 16) || !makeBundleFolder())
        return 0;
    const std::string info = std::string(gBundleFolder) + "/Info.plist";
    // Only Info.plist is rewritten for each input; the two images written once stay as they are.
    writeFile(info, data, size);
    return QFFuzzRun([&] {
        QFBitmapAppearance* skin = QFAutorelease(QFNew<QFBitmapAppearance>());
        skin->setBundle(QFFilePath::createWithPosixPath(QFString::createWithCString(info.c_str())));
        QFImage* sheet = QFAutorelease(QFNew<QFImage>());
        sheet->initTransparentWithSize(48, 24);
        sheet->lockFocus();
        QFGraphicsContext* context = QFGraphicsContext::getCurrentContext();
        for (int32_t type = 0; type < QFControlTypeNamedCount; ++type) {
            // The rect varies with the type: the width is 8 + type and the height is 18 - type / 3
            // in integer division, so type 6 gives 14 by 16.
            const QFRect rect { 4, 3, float(8 + type), float(18 - type / 3) };
            skin->getDrawingRectForControlType(type, rect);
            // The low bits of the type drive the flags, so every eight consecutive types try every
            // combination of the three bits used here and in drawControlPart.
            skin->drawControl(context, type, rect, 5, type & 1, true, type & 2, false);
            skin->drawControlPart(context, type, rect, 0.5f, 0.25f, (type & 4) != 0, false, false);
        }
        // The background is filled over the whole 48 x 24 sheet, both as the rect and as the area
        // being filled.
        skin->fillBackground(context, { 0, 0, 48, 24 }, { 0, 0, 48, 24 });
        sheet->unlockFocus();
        // Drawing ends before activate, with the focus unlocked first.
        skin->activate();
    });
}
