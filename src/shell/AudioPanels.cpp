// The audio panels, drawn from copies the audio engine makes under its locks, so
// nothing here runs while "ALC" is held.
#include "AudioPanels.h"

#include "DebugOverlay.h"

#include "AudioDebug.h"

#include <vector>

namespace {

// The panels' colours are ARGB; the overlay takes alpha, blue, green, red.
uint32_t Word(uint32_t argb)
{
    // Alpha and green stay in place while red and blue trade bytes: 0x0FF00000 becomes 0x0F0000F0.
    return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
}

constexpr float kLeft = 10.0f;
constexpr float kTop = 100.0f;

// Draws one source as a line of columns. The offsets add up the widths measured by the caller:
// four columns of w3, one of w5, two w8 for the buffer name and one w8 for the sample position,
// after which the queue boxes begin.
void DrawSourceRow(const AudioSourceRow& row, float y, float w3, float w5, float w8, float line)
{
    const uint32_t outline = Word(0x0FF00000u);
    const uint32_t colour = Word(AudioDebug_RowColour(row.state));
    DebugOverlay_PrintOutlined(kLeft, y, outline, colour, "%d", static_cast<int32_t>(row.id));
    DebugOverlay_PrintOutlined(w3 + kLeft, y, outline, colour, "%d", row.currentBuffer);
    DebugOverlay_PrintOutlined(2 * w3 + kLeft, y, outline, colour, "%d", row.processed);
    DebugOverlay_PrintOutlined(3 * w3 + kLeft, y, outline, colour, "%d", row.queued);
    DebugOverlay_PrintOutlined(4 * w3 + kLeft, y, outline, colour, "%d", row.gain65536);
    DebugOverlay_PrintOutlined(4 * w3 + w5 + kLeft, y, outline, colour, "%-10s", row.bufferName.c_str());
    DebugOverlay_PrintOutlined(4 * w3 + w5 + 2 * w8 + kLeft, y, outline, colour, "%08x",
                               static_cast<uint32_t>(row.samplePosition));
    float x = 4 * w3 + w5 + 3 * w8 + kLeft;
    // Boxes are 100 wide with a gap of 5, one for each queued buffer.
    for (size_t i = 0; i < row.queue.size(); ++i, x += 105.0f) {
        DebugOverlay_DrawRect(x, y, 100.0f, line, colour);
        DebugOverlay_PrintOutlined(x + 40.0f, y, 0, Word(0xFFFF0000u), "%u", row.queue[i]);
        // The play mark goes only into the box of the current buffer, and the frame check keeps
        // the division below from a zero divisor. Position 11025 of 44100 frames puts the mark 25
        // into the box.
        if (static_cast<int32_t>(i) == row.currentInQueue && row.currentFrames > 0)
            DebugOverlay_DrawRect(x + static_cast<float>(row.samplePosition) * 100.0f / static_cast<float>(row.currentFrames),
                                  y, 1.0f, line, Word(0xFFFF0000u));
    }
}

} // namespace

void AudioPanels_DrawSources()
{
    std::vector<AudioSourceRow> rows;
    if (!AudioDebug_SourceRows(&rows))
        return;
    const float line = static_cast<float>(DebugOverlay_LineHeight());
    // Column widths come from the widest sort of letter, so the columns line up from row to row
    // whatever the values are.
    const float w3 = DebugOverlay_TextWidth("MMM", 3);
    const float w5 = DebugOverlay_TextWidth("MMMMM", 5);
    const float w8 = DebugOverlay_TextWidth("MMMMMMMM", 8);
    const uint32_t outline = Word(0x0FF00000u);
    DebugOverlay_PrintOutlined(kLeft, kTop, outline, Word(0xFFFFFFFFu), "Audio Debug!");
    DebugOverlay_PrintOutlined(kLeft, kTop + line, outline, Word(0xFFFFFFFFu), "Active Sources");
    // The two headings take the first two lines.
    float y = kTop + 2 * line;
    for (const AudioSourceRow& row : rows) {
        DrawSourceRow(row, y, w3, w5, w8, line);
        y += line;
    }
}

void AudioPanels_DrawSyncGroup()
{
    SyncGroupPanelData panel;
    AudioDebug_SyncGroupPanel(&panel);
    // With no group chosen the panel draws nothing at all, not even the count.
    if (panel.chosen == -1)
        return;
    const uint32_t white = Word(0xFFFFFFFFu);
    const uint32_t black = Word(0xFF000000u);
    // A chosen group that does not exist still shows how many are in use.
    if (!panel.exists) {
        DebugOverlay_PrintOutlined(kLeft, kTop, black, white, "Audio Sync Count %d", panel.usedCount);
        return;
    }
    const float line = static_cast<float>(DebugOverlay_LineHeight());
    DebugOverlay_PrintOutlined(kLeft, kTop, black, white, "Audio Sync Count %d Debug %d, %d channels, %d fails",
                               panel.usedCount, panel.chosen, panel.added, panel.fails);
    // Leaves one blank line under the heading.
    float y = kTop + 2 * line;
    float x = kLeft;
    for (size_t i = 0; i < panel.queue.size(); ++i, x += 105.0f) {
        DebugOverlay_DrawRect(x, y, 100.0f, line, white);
        // The mark is drawn once, measured from the left edge of the first box. With 2 channels a
        // sample offset of 4096 gives 4096 * 200 * 2 / 16384 = 100, the right edge of that box.
        if (i == 0)
            DebugOverlay_DrawRect(kLeft + static_cast<float>(panel.sampleOffset) * 200.0f * panel.channels / 16384.0f,
                                  y, 1.0f, line, Word(0xFF0000FFu));
    }
    y += line;
    DebugOverlay_PrintOutlined(kLeft, y, black, white, "%d buffers queued", static_cast<int32_t>(panel.queue.size()));
    y += 2 * line;
    for (const SyncChannelRow& row : panel.rows) {
        DebugOverlay_PrintOutlined(kLeft, y, black, Word(row.colour),
                                   "Channel %d : %s : %lld bytes %d channels %d hz synclen %lld (%lld)", row.index,
                                   row.name.c_str(), static_cast<long long>(row.streamTotal), row.channels, row.rate,
                                   static_cast<long long>(row.total), static_cast<long long>(row.position));
        y += line;
    }
}
