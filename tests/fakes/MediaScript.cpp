/*
 * Answers the scripted media objects from stored settings and keeps the log that tests read back.
 * A fake's method passes its log entry to Call, which records it and then looks for a matching
 * failure, while Check only does the second part. Matches gives failure keys and log queries the
 * same rule, so a key that works in FailOn also works in Count and IndexOf. NextStateAnswer and
 * FillImage supply the results of calls that went through.
 */
#include "MediaScript.h"

#include <cstring>

#include "common/RaisedError.h"

namespace {
const QString kSource = QStringLiteral("ScriptedMedia");
}

void MediaScript::AddRegisteredFilter(const QString& name, const QStringList& pins) {
    registered_.push_back({name, pins});
}

void MediaScript::AddCamera(const QString& name) {
    // The filter and the device share the name, which is how ScriptedFilter finds its device's
    // identity.
    AddRegisteredFilter(name, {QStringLiteral("Capture")});
    devices_.push_back({name, QString(), QString()});
}

void MediaScript::AddStandardFilters() {
    AddRegisteredFilter(QString::fromLatin1(kDecompressor),
                        {QStringLiteral("XForm In"), QStringLiteral("XForm Out")});
    AddRegisteredFilter(QString::fromLatin1(kRenderer), {QStringLiteral("VMR Input0")});
}

void MediaScript::FailOn(const QString& call, HRESULT status, int skip, int times) {
    failures_.push_back({call, status, skip, times});
}

// A queued answer is used up, the default is not. Only with neither does settling matter.
MediaScript::StateAnswer MediaScript::NextStateAnswer(int32_t requested, bool settling) {
    if (!stateQueue_.empty()) {
        const StateAnswer answer = stateQueue_.front();
        stateQueue_.pop_front();
        return answer;
    }
    if (stateDefault_) return *stateDefault_;
    if (settling) return {hr::VFW_S_STATE_INTERMEDIATE, requested};
    return {hr::S_OK, requested};
}

void MediaScript::SetVideoSize(int32_t width, int32_t height) {
    videoWidth_ = width;
    videoHeight_ = height;
}

// Colours wrap every 256 pixels: (10, 300) gives red 0x40, green 300 & 0xFF = 0x2C and blue 0x0A,
// so 0x402C0A.
uint32_t MediaScript::PatternPixel(int32_t x, int32_t y) {
    // Blue follows x, green follows y, red marks the top half: any flip shows.
    const uint32_t red = y < 240 ? 0xC0u : 0x40u;
    return (red << 16) | ((static_cast<uint32_t>(y) & 0xFFu) << 8) |
           (static_cast<uint32_t>(x) & 0xFFu);
}

void MediaScript::FillImage(int32_t& size, int32_t* buffer) const {
    // A filler takes over completely, so the size check below doesn't apply to it.
    if (imageFiller_) {
        imageFiller_(size, buffer);
        return;
    }
    // Widened to 64 bits before multiplying; 640 x 480 needs 40 + 4 * 307200 = 1228840 bytes.
    const int64_t pixels = int64_t{videoWidth_} * videoHeight_;
    const int64_t needed = 40 + 4 * pixels;
    if (videoWidth_ <= 0 || videoHeight_ <= 0 || needed > size) {
        // The caller learns the size needed even though the call raises.
        size = static_cast<int32_t>(std::min<int64_t>(needed, INT32_MAX));
        throw RaisedError::FromHResult(hr::E_OUTOFMEMORY, kSource);
    }
    // BITMAPINFOHEADER: size, width, height (bottom-up), planes 1 / 32 bits, BI_RGB,
    // image size, resolution 0, no colour table.
    buffer[0] = 40;
    buffer[1] = videoWidth_;
    buffer[2] = videoHeight_;
    buffer[3] = 1 | (32 << 16);
    buffer[4] = 0;
    buffer[5] = static_cast<int32_t>(4 * pixels);
    buffer[6] = buffer[7] = buffer[8] = buffer[9] = 0;
    int32_t* rows = buffer + 10;
    for (int32_t row = 0; row < videoHeight_; ++row) {
        const int32_t y = videoHeight_ - 1 - row;  // the first row stored is the bottom one
        int32_t* out = rows + int64_t{row} * videoWidth_;
        for (int32_t x = 0; x < videoWidth_; ++x) {
            out[x] = static_cast<int32_t>(PatternPixel(x, y));
        }
    }
    size = static_cast<int32_t>(needed);
}

// The key "Left" matches "Left" and "Left=5" but not "Leftmost", because the character after the
// key must be a blank or "=".
bool MediaScript::Matches(const QString& entry, const QString& key) {
    if (entry == key) return true;
    if (!entry.startsWith(key) || entry.size() <= key.size()) return false;
    const QChar next = entry.at(key.size());
    return next == QLatin1Char(' ') || next == QLatin1Char('=');
}

void MediaScript::Check(const QString& entry) {
    for (Failure& failure : failures_) {
        if (!Matches(entry, failure.call) || failure.times == 0) continue;
        // With skip 1 and times 2, the first match passes, the next two raise and later ones pass.
        // A skipped rule doesn't end the search, so a later rule can still raise for the same
        // call.
        if (failure.skip > 0) {
            --failure.skip;
            continue;
        }
        if (failure.times > 0) --failure.times;
        throw RaisedError::FromHResult(failure.status, kSource,
                                       QStringLiteral("Scripted failure of %1").arg(entry));
    }
}

void MediaScript::Call(const QString& entry) {
    // Logged before the check, so a call that fails is in the log too.
    log_.append(entry);
    Check(entry);
}

int MediaScript::Count(const QString& entry) const {
    int n = 0;
    for (const QString& e : log_) n += Matches(e, entry) ? 1 : 0;
    return n;
}

int MediaScript::IndexOf(const QString& entry, int from) const {
    for (int i = std::max(from, 0); i < log_.size(); ++i) {
        if (Matches(log_[i], entry)) return i;
    }
    return -1;
}
