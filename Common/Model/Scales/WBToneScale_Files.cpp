// The files scales come in: the system's own tone-scale files (one archived scale) and Scala
// scale files of up to 12 steps with an octave period, read here. Scala files come from anyone,
// so every value is checked before it shapes a scale.
#include "Common/Model/Scales/WBToneScale.h"

#include "Common/Model/Scales/WBToneScale_Internal.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Files/QFFileType.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFUserInterface/Application/QFApplication.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int32_t kScalaSteps = 12;
constexpr double kOctaveCents = 1200.0;
constexpr double kOctaveTolerance = 0.001;

QFFileType* newFileType(const char* title, const char* name, const char* extension, const char* typeCode)
{
    QFFileType* type = QFNew<QFFileType>();
    type->setTitle(QFLocalizedString(title, "ToneScale"));
    type->setName(QFString::createStaticWithConstCString(name));
    type->addExtension(QFString::createStaticWithConstCString(extension));
    if (typeCode)
        type->addHFSType(QFString::createStaticWithConstCString(typeCode));
    return type;
}

QFFileType* getScalaFileType()
{
    static QFFileType* const type = newFileType("Scala Scale File Format", "org.fennic.scala-scale", "scl", nullptr);
    return type;
}

/** The lines of the text, empty ones kept (a Scala description may be empty), each with its
 *  ASCII characters as they are and others as '?': numbers and their signs are ASCII. */
std::vector<std::string> linesOf(QFString* text)
{
    std::vector<std::string> lines(1);
    QFString* unified = text->getStringByReplacingLineBreaks(QFSTR("\n"));
    const int32_t length = unified->getLength();
    for (int32_t i = 0; i < length; i++) {
        const char16_t c = unified->getCharacterAtIndex(i);
        if (c == u'\n')
            lines.emplace_back();
        else
            lines.back().push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    // A line break ends the last line; it starts no empty one.
    if (lines.back().empty())
        lines.pop_back();
    return lines;
}

size_t skipBlanks(const std::string& text, size_t from)
{
    while (from < text.size() && (text[from] == ' ' || text[from] == '\t'))
        from++;
    return from;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

/** The number at the start of the text after blanks: 0 when there is none, not a number when
 *  it lies beyond a double. Only digits and a decimal point make a number ("nan" and "inf" do not). */
double leadingNumber(const std::string& text)
{
    size_t start = skipBlanks(text, 0);
    if (start < text.size() && text[start] == '+')
        start++;
    const size_t digits = start < text.size() && text[start] == '-' ? start + 1 : start;
    const bool startsNumber =
        digits < text.size() && (isDigit(text[digits]) || (text[digits] == '.' && digits + 1 < text.size() && isDigit(text[digits + 1])));
    if (!startsNumber)
        return 0.0;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    (void)end;
    if (error == std::errc::result_out_of_range)
        return std::numeric_limits<double>::quiet_NaN();
    return error == std::errc() ? value : 0.0;
}

/** The integer at the start of the text after blanks, saturated to 32 bits; 0 when there is none. */
int64_t leadingInteger(const std::string& text)
{
    const double value = leadingNumber(text);
    if (!std::isfinite(value))
        return 0;
    return static_cast<int64_t>(std::clamp(std::trunc(value), static_cast<double>(std::numeric_limits<int32_t>::min()),
                                            static_cast<double>(std::numeric_limits<int32_t>::max())));
}

/** The pitch value of a line, the first word after blanks (text after it is a comment):
 *  cents when it has a decimal point, else a ratio a/b or a whole number. 0 for a line to skip;
 *  not a number for a value that is not a positive, finite ratio or cents. */
double centsOfLine(const std::string& line)
{
    const size_t start = skipBlanks(line, 0);
    size_t end = start;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t')
        end++;
    const std::string word = line.substr(start, end - start);
    const double v = leadingNumber(word);
    if (v == 0.0)
        return 0.0;
    constexpr double kRefused = std::numeric_limits<double>::quiet_NaN();
    if (word.find('.') != std::string::npos)
        return std::isfinite(v) && v > 0.0 ? v : kRefused;
    double ratio = std::trunc(v);
    const size_t slash = word.find('/');
    if (slash != std::string::npos) {
        const int64_t a = leadingInteger(word.substr(0, slash));
        const int64_t b = leadingInteger(word.substr(slash + 1));
        if (a >= 1 && b >= 1)
            ratio = static_cast<double>(a) / static_cast<double>(b);
    }
    if (!(ratio > 0.0) || !std::isfinite(ratio))
        return kRefused;
    return kWBCentsPerNeper * std::log(ratio);
}

/** Shows the reader's failure for the file and answers null. */
WBToneScale* refuse(const char* format, QFFilePath* filePath)
{
    QFString* name = filePath ? filePath->getLastPathComponent() : nullptr;
    QFString* message = QFString::createWithFormatString(QFLocalizedString(format, "ToneScale"), name ? name->getCString() : "");
    // Without an application (a plug-in before its editor's) there is no one to show it to.
    if (QFApplication* application = QFApplication::getApplication())
        application->runAlertPanel(QFLocalizedString("Read Scala Format Scale", "ToneScale"), message, nullptr, nullptr, nullptr);
    else
        QFLog("%s", message->getCString());
    return nullptr;
}

} // namespace

QFFileType* WBToneScale::getToneScaleFileType()
{
    static QFFileType* const type = newFileType("Tone Scale File Format", "org.fennic.tonescale", "tts", "TTSC");
    return type;
}

QFList* WBToneScale::getReadableToneScaleFileTypes()
{
    static QFList* const types = [] {
        QFList* list = QFNew<QFList>();
        list->addObject(getToneScaleFileType());
        list->addObject(getScalaFileType());
        return list;
    }();
    return types;
}

int32_t WBToneScale::compareNumbers(QFObject* first, QFObject* second, void*)
{
    const float a = static_cast<QFNumber*>(first)->getFloatValue();
    const float b = static_cast<QFNumber*>(second)->getFloatValue();
    return a > b ? 1 : a < b ? -1 : 0;
}

WBToneScale* WBToneScale::readScalaFile(QFFilePath* filePath)
{
    QFString* text = filePath ? QFString::createWithContentsOfFile(filePath) : nullptr;
    std::vector<std::string> lines;
    if (text) {
        for (std::string& line : linesOf(text)) {
            if (line.empty() || line[0] != '!')
                lines.push_back(std::move(line));
        }
    }
    if (lines.size() < 2)
        return refuse("Cannot Read  File %s!", filePath);

    // Line 0 describes the scale; line 1 declares how many values follow.
    const int64_t declared = leadingInteger(lines[1]);
    QFList* values = QFAutorelease(QFNew<QFList>());
    for (size_t i = 2; i < lines.size(); i++) {
        const double cents = centsOfLine(lines[i]);
        if (cents == 0.0)
            continue;
        // A value that is no pitch, or more values than declared, can only end in this message.
        if (std::isnan(cents) || values->getCount() >= declared)
            return refuse("Cannot Read File %s!", filePath);
        values->addObject(QFNumber::createWithFloat(static_cast<float>(cents)));
    }
    values->sortUsingFunction(&compareNumbers, nullptr);
    const int32_t count = values->getCount();
    if (count != declared)
        return refuse("Cannot Read File %s!", filePath);
    if (count > kScalaSteps)
        return refuse("Scala File %s has more than 12 Steps per Octave!", filePath);
    if (count > 0 && std::fabs(static_cast<QFNumber*>(values->getLastObject())->getFloatValue() - kOctaveCents) > kOctaveTolerance)
        return refuse("Scala File %s is not 2/1 Octave-Periodic!", filePath);

    // Step 0 at 0 cents, then every value but the octave.
    std::vector<float> entries { 0.0f };
    for (int32_t i = 0; i + 1 < count; i++)
        entries.push_back(static_cast<QFNumber*>(values->getObjectAtIndex(i))->getFloatValue());
    const int32_t k = static_cast<int32_t>(entries.size());

    auto* scale = QFAutorelease(QFNew<WBToneScale>())->setNotesPerOctave(kScalaSteps);
    scale->_setScaleName(filePath->getLastPathComponentWithoutExtension());
    auto setCents = [scale](float cents, int32_t step) {
        scale->_setScaleNoteCentAtIndex(cents, step);
        scale->setScaleBaseNote(scale->_scaleBaseNote);
    };
    if (k == kScalaSteps) {
        for (int32_t step = 1; step < kScalaSteps; step++)
            setCents(entries[size_t(step)], step);
    } else {
        for (int32_t step = 1; step < kScalaSteps; step++) {
            scale->_setScaleUsedNotesAtIndex(false, step);
            scale->_setKeyUsedNotesAtIndex(false, step);
        }
        const uint8_t* used = scale->_scaleUsedNotes;
        for (int32_t i = 1; i < k; i++) {
            const float cents = entries[size_t(i)];
            // Later entries still need room above this one.
            const int32_t top = i - k + kScalaSteps;
            int32_t o = static_cast<int32_t>(std::clamp(std::trunc((static_cast<double>(cents) + 50.0) / 100.0), 1.0, static_cast<double>(top)));
            while (used[o] && o < top)
                o++;
            if (used[o]) {
                int32_t j = o - 1;
                while (j >= 1 && used[j])
                    j--;
                if (j < 1)
                    return refuse("Assign Error for Scala File %s!", filePath);
                scale->_setScaleUsedNotesAtIndex(true, j);
                for (int32_t step = j; step < o; step++)
                    setCents(scale->_scaleNoteCent[step + 1], step);
            }
            scale->_setScaleUsedNotesAtIndex(true, o);
            setCents(cents, o);
        }
    }
    scale->setScaleBaseNote(scale->_scaleBaseNote);
    for (int32_t step = 0; step < kScalaSteps; step++)
        scale->_setKeyUsedNotesAtIndex(scale->_scaleUsedNotes[step] != 0, step);
    return scale;
}
