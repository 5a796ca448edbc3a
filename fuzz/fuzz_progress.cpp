// The download's progress-line parser and the ETA, percent, size and time texts built from it.
#include "fuzz_support.h"
#include "vexlo/core/engine/controller.h"
#include "vexlo/core/value_helpers.h"

#include <cmath>
#include <cstring>

using namespace vexlo;

// Reads the same fuzz bytes in two ways: as UTF-8 text for the line, percent and ETA parsers, and
// as the raw bits of a double for the size and time formatters. Checks cover ranges and non-empty
// results, and two round trips tie the halves together by passing clock texts back through
// parse_eta_seconds.
static const QString kMarker = QStringLiteral("QVS_PROGRESS|");

namespace {

// Fewer than eight bytes give no value, so the formatters also meet a missing number. Copying the
// bits lets through NaN, infinities and negative values, and needs no alignment of the input.
std::optional<double> number_from(const QByteArray& bytes) {
    if (bytes.size() < static_cast<qsizetype>(sizeof(double)))
        return std::nullopt;
    double value = 0;
    std::memcpy(&value, bytes.constData(), sizeof value);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromUtf8(bytes);

    // The line as yt-dlp would print it after the marker, and as it arrives.
    for (const QString& line : {kMarker + text, text}) {
        const auto progress = YtDlpController::_parse_progress_line(line);
        // Tests the line itself rather than its place in the list, because the bare fuzz text can
        // also begin with the marker.
        if (!line.startsWith(kMarker)) {
            FUZZ_CHECK(!progress, "progress: a line without the marker was taken");
            continue;
        }
        // The marker's own bar counts as one of the five, so "QVS_PROGRESS|1|2|3|4|5" is accepted
        // and the same line without "|5" is not.
        FUZZ_CHECK(progress.has_value() == (line.count(QLatin1Char('|')) >= 5), "progress: field count rule");
        if (progress) {
            FUZZ_CHECK(progress->progress >= 0.0 && progress->progress <= 100.0,
                       "progress: percent out of range");
            for (const QString* field :
                 {&progress->downloaded, &progress->total, &progress->eta, &progress->speed})
                FUZZ_CHECK(!field->isEmpty() && field->trimmed() == *field,
                           "progress: field empty or padded");
        }
    }

    const double percent = YtDlpController::sanitize_percent(text);
    FUZZ_CHECK(percent >= 0.0 && percent <= 100.0, "percent out of range");

    if (const auto eta = parse_eta_seconds(text)) {
        FUZZ_CHECK(*eta >= 0, "eta: negative");
        // A clock text written back reads the same.
        const QString clock = QStringLiteral("%1:%2:%3").arg(*eta / 3600).arg(*eta / 60 % 60).arg(*eta % 60);
        // The parts carry no zero padding: 3725 seconds become "1:2:5", which must read as 3600 +
        // 120 + 5 again.
        FUZZ_CHECK(parse_eta_seconds(clock) == eta, "eta: clock text round trip");
    }

    const std::optional<double> number = number_from(bytes);
    const QString size_text = format_bytes(number);
    FUZZ_CHECK(!size_text.isEmpty(), "size: empty text");
    const QString duration = format_duration(number);
    FUZZ_CHECK(!duration.isEmpty(), "duration: empty text");
    const QString human = humanize_seconds(number);
    FUZZ_CHECK(!human.isEmpty(), "humanized time: empty text");
    if (number && std::isfinite(*number) && *number >= 1.0 && *number < 1.0e12) {
        // An "h:mm:ss" or "m:ss" duration reads back as the whole seconds it came from.
        const auto back = parse_eta_seconds(duration);
        // The cast drops the fraction, so 75.9 has to come back as 75. The upper bound tested
        // above keeps the value well inside long long.
        FUZZ_CHECK(back && *back == static_cast<long long>(*number), "duration: text does not read back");
    }
    return 0;
}
