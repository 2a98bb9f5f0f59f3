// Text references over the checked image view.
#include "ImageView.h"

// Finds a reference's text by searching for its NUL from there to the image's end, leaving text
// null on every failure.
bool ImageView::Text(uint32_t reference, const char*& text) const
{
    text = nullptr;
    if (reference == 0)
        return true;
    if (!Contains(reference, 1))
        return false;
    const void* end = std::memchr(m_base + reference, 0, m_size - reference);
    if (!end)
        return false;
    text = reinterpret_cast<const char*>(m_base + reference);
    return true;
}
