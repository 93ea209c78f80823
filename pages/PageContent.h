#pragma once
// What the page process reads of a page's content (its operators, fonts, images and filters)
// beside Poppler's text and drawings. The application reads no page content itself: it asks the
// page process, and takes what it answers as it takes the file, untrusted.

#include <cstddef>

// What reading a page costs: the glyphs it shows, the path segments it draws and the content
// bytes decoded to count them; and what else it draws: images, shadings, glyphs of Type 3 fonts,
// and streams or fonts that cannot be read (each counts one). A page without paths and pictures
// shows nothing but the glyphs of its text. `symbols` counts the selections of fonts of
// pictograms (dingbats), whose letters may be drawn as boxes or ticks.
struct PageWork {
    std::size_t glyphs = 0;
    std::size_t paths = 0;
    std::size_t bytes = 0;
    std::size_t pictures = 0;
    std::size_t symbols = 0;

    bool operator==(const PageWork&) const = default;
};

namespace PageContent {

// Glyphs a page may show and still have its text read. A dense page of small print shows about
// 15,000; piled on one spot, 30,000 glyphs still take the text engine only seconds. Poppler's
// text layout takes time that grows with the square of the glyphs piled on one spot (50,000 take
// half a minute, a million would take hours).
inline constexpr std::size_t maxGlyphs = 30'000;

// Pages told at once whether their content may show a signature or role word: the page process
// reads them on a few threads.
inline constexpr std::size_t maxScreenedPages = 4096;

}  // namespace PageContent
