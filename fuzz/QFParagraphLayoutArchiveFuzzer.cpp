// Paragraph layouts arrive inside user-interface files, with a text view's archived layout: its
// text, substring range, paragraph format, containers and lines. Whatever the bytes, a decoded
// layout must answer every geometric question, hit-test, draw, take edits and format changes,
// and archive again; what it cannot do it refuses with an exception.
#include "QFFuzzSupport.h"

#include "QFUserInterface/Graphics/QFCharacterFormat.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Graphics/QFFontDescription.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Native/QFGraphicsTarget.h"
#include "QFUserInterface/Text/QFLayoutContainer.h"
#include "QFUserInterface/Text/QFLayoutLine.h"
#include "QFUserInterface/Text/QFParagraphFormat.h"
#include "QFUserInterface/Text/QFParagraphLayout.h"
#include "QFUserInterface/Text/QFParagraphTab.h"

#include "Platform/Graphics/QFPlatformSurface.h"
#include "QFFoundation/Archiving/QFKeyValueArchiver.h"
#include "QFFoundation/Archiving/QFKeyValueUnarchiver.h"
#include "QFFoundation/Strings/QFString.h"

#include <algorithm>
#include <filesystem>
#include <memory>

namespace {

void registerClasses()
{
    static const bool registered = [] {
        const std::filesystem::path build = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
        QFFont::setFontFolder((build / "vst" / "Fonts").string());
        QFColor::createWithRedGreenBlue(0, 0, 0)->getClassDescription();
        QFObject* objects[] = { QFNew<QFParagraphLayout>(), QFNew<QFParagraphFormat>(), QFNew<QFParagraphTab>(),
            QFNew<QFLayoutContainer>(), QFNew<QFLayoutLine>(), QFNew<QFCharacterFormat>(), QFNew<QFFontDescription>() };
        for (QFObject* object : objects) {
            object->getClassDescription();
            object->release();
        }
        return true;
    }();
    (void)registered;
}

/** Each question on its own: a refusal of one does not skip the others. */
template <class Body>
void askLayout(Body body)
{
    QFGuard([&] { body(); }, [](QFException*) {});
}

void use(QFParagraphLayout* layout)
{
    int32_t length = 0;
    askLayout([&] { length = layout->getCharacterRange().length; });
    const int32_t probes = std::min(length, 48);
    askLayout([&] { layout->getLineCount(); });
    askLayout([&] { layout->getBoundingRect(); });
    askLayout([&] { layout->getLineRects(nullptr); });
    for (int32_t i = 0; i <= probes; i++) {
        askLayout([&] { layout->getInsertionPointRect(i); });
        askLayout([&] { layout->getCharacterRect(i); });
        askLayout([&] { layout->getLineIndexForCharacter(i); });
        askLayout([&] { layout->getRectsForCharacterRange(0, i, nullptr); });
        askLayout([&] { layout->getBoundingRectForCharacterRange(i / 2, i - i / 2); });
        askLayout([&] { layout->getCharacterIndexAtPoint(float(i * 3), float(i * 2)); });
        askLayout([&] { layout->getLineRect(i); });
    }
    QFPlatformSurface sheet = QFPlatformSurface::create(64, 32, QFPlatformPixelFormat::argb32);
    auto target = std::make_unique<QFGraphicsTarget>();
    target->image = &sheet;
    QFGraphicsContext* context = QFRetain(QFGraphicsContext::createWithTarget(std::move(target)));
    const int32_t focus = QFGraphicsContext::getFocusCount();
    context->lockFocus();
    askLayout([&] { layout->drawInRect(QFRect { 0, 0, 64, 32 }); });
    QFGraphicsContext::unwindFocusToCount(focus);
    QFRelease(context);

    askLayout([&] { layout->setCharacterFormatForRange(layout->getCharacterFormatAtIndex(0, nullptr), length / 3, length / 3); });
    askLayout([&] { layout->replaceCharactersInRange(length / 2, std::min(length - length / 2, 3), QFSTR("ab\ncd")); });
    if (QFLayoutContainer* container = layout->getContainer())
        container->setWidth(7);
    askLayout([&] { layout->invalidateCharacterRange(0, 0); });
    askLayout([&] { layout->getLineCount(); });
    askLayout([&] { layout->getCharacterIndexAtPoint(3, 3); });
}

} // namespace

// fontconfig keeps the arrays of its patterns and character sets as offsets from their owners,
// so the leak checker cannot follow them while the font configuration lives.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return QFFuzzRun([&] {
        registerClasses();
        if (size > 1 << 18)
            return;
        QFFuzzCyclesMayStay cyclesMayStay;
        QFData* bytes = QFData::createWithBytes(data, static_cast<int32_t>(size));
        QFObject* root = QFAutorelease(QFNew<QFKeyValueUnarchiver>())->getRootObjectForData(bytes);
        auto* layout = dynamic_cast<QFParagraphLayout*>(root);
        if (!layout)
            return;
        use(layout);
        if (QFData* again = QFAutorelease(QFNew<QFKeyValueArchiver>())->getDataForRootObject(layout))
            QFAutorelease(QFNew<QFKeyValueUnarchiver>())->getRootObjectForData(again);
    });
}
