/*
 * Lays out, measures and draws text with Pango over cairo, using a private fontconfig set of
 * DejaVu files when every file is present and the machine's fonts otherwise. shared() makes one
 * instance, whose constructor installs it as Font's measurer and line counter. layout() turns a
 * font, box, wrap and alignment into a PangoLayout. measure, lineCount and caret build throwaway
 * layouts, and measure caches its sizes. draw goes through drawn(), which keeps one layout per
 * text, font and box and can record text that did not show whole. Public entry points take mutex_;
 * drawn() and forgetDrawn() expect the caller to hold it.
 */
#include "platform/ui/render/Typesetter.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>

namespace tavlo::ui::render {

namespace {

// The Debian font packages fonts-dejavu-core and fonts-dejavu-extra put them here.
constexpr const char* kFontDirectory = "/usr/share/fonts/truetype/dejavu/";
// The constructor adds each of these twelve files; if any one is absent or fails to load, none of
// the private set is used.
constexpr const char* fontFiles[] = {
    "DejaVuSans.ttf",     "DejaVuSans-Bold.ttf",     "DejaVuSans-Oblique.ttf",     "DejaVuSans-BoldOblique.ttf",
    "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", "DejaVuSansMono-Oblique.ttf", "DejaVuSansMono-BoldOblique.ttf",
    "DejaVuSerif.ttf",    "DejaVuSerif-Bold.ttf",    "DejaVuSerif-Italic.ttf",     "DejaVuSerif-BoldItalic.ttf",
};
// When either cache reaches its limit it is emptied entirely rather than trimmed entry by entry.
constexpr size_t kMeasureCacheLimit = 20000;
constexpr size_t kDrawnCacheLimit = 2000;

// Casting to unsigned char keeps std::tolower defined for bytes above 127; only ASCII letters
// change.
std::string lowercase(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// Bold when the weight says so or the family name holds "bold" in any case, e.g. "Arial-BOLD".
bool isBold(const Font& font) {
    return font.weight() == Font::Weight::Bold || contains(lowercase(font.family()), "bold");
}

// Italic is one of Font's weight values; a family name with "italic" or "oblique" also counts.
bool isItalic(const Font& font) {
    std::string family = lowercase(font.family());
    return font.weight() == Font::Weight::Italic || contains(family, "italic") || contains(family, "oblique");
}

// WordWrap, CharWrap and any other mode map to no ellipsis.
PangoEllipsizeMode ellipsizeFor(LineBreakMode mode) {
    switch (mode) {
    case LineBreakMode::TruncateHead: return PANGO_ELLIPSIZE_START;
    case LineBreakMode::TruncateTail: return PANGO_ELLIPSIZE_END;
    case LineBreakMode::TruncateMiddle: return PANGO_ELLIPSIZE_MIDDLE;
    default: return PANGO_ELLIPSIZE_NONE;
    }
}

// One line that does not shorten: no width is given, so it never wraps.
bool isUnwrappedLine(const TextWrap& wrap) {
    // Such a line gets no layout width in layout(), so draw() aligns it by hand.
    return wrap.lines == 1 && ellipsizeFor(wrap.lineBreak) == PANGO_ELLIPSIZE_NONE;
}

// PANGO_SCALE is 1024 units per point; toPango rounds to the nearest unit, e.g. 10.3 points gives
// 10547.2 + 0.5, truncated to 10547.
double fromPango(int units) { return static_cast<double>(units) / PANGO_SCALE; }
int toPango(double points) { return static_cast<int>(points * PANGO_SCALE + 0.5); }

// The height of the first `lines` lines (all when 0 or fewer than that).
double heightOfLines(PangoLayout* layout, int lines) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    if (lines <= 0 || pango_layout_get_line_count(layout) <= lines) return fromPango(logical.height);
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    int bottom = 0;
    for (int i = 0; i < lines; ++i) {
        int y0 = 0, y1 = 0;
        pango_layout_iter_get_line_yrange(iter, &y0, &y1);
        bottom = y1;
        // Stops early if the layout runs out of lines before `lines`.
        if (!pango_layout_iter_next_line(iter)) break;
    }
    pango_layout_iter_free(iter);
    return fromPango(bottom);
}

bool isBlank(char c) { return c == ' ' || c == '\n' || c == '\t'; }

// Whether a line of the layout begins inside a word: its break fell between two characters that are
// not blanks.
bool breaksAWord(PangoLayout* layout, std::string_view text) {
    for (GSList* line = pango_layout_get_lines_readonly(layout); line; line = line->next) {
        const auto start = static_cast<size_t>(static_cast<PangoLayoutLine*>(line->data)->start_index);
        if (start > 0 && start < text.size() && !isBlank(text[start - 1]) && !isBlank(text[start])) return true;
    }
    return false;
}

// Adapters with the signatures Font's hooks take, both routed through the shared instance and its
// lock.
Size measureForFont(const Font& font, std::string_view text) { return Typesetter::shared().measure(text, font); }

int countForFont(const Font& font, std::string_view text, double width) {
    return Typesetter::shared().lineCount(text, font, width);
}

} // namespace

Typesetter& Typesetter::shared() {
    // Never destroyed: text may be measured while other statics go away.
    static Typesetter* instance = new Typesetter();
    return *instance;
}

// The private fonts are used only if every file exists and fontconfig accepts it.
Typesetter::Typesetter() {
    FcConfig* config = FcConfigCreate();
    bool complete = true;
    for (const char* file : fontFiles) {
        std::string path = std::string(kFontDirectory) + file;
        if (!std::filesystem::exists(path) ||
            !FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str())))
            complete = false;
    }
    if (complete) {
        // A FreeType cairo map bound to the private config finds only the added files.
        fontMap_ = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap_), config);
        fixedFonts_ = true;
    } else {
        std::fprintf(stderr,
                     "render: the DejaVu fonts are missing from %s (install fonts-dejavu-core and "
                     "fonts-dejavu-extra); drawing with this machine's fonts\n",
                     kFontDirectory);
        // The default map uses the machine's own fontconfig setup.
        fontMap_ = pango_cairo_font_map_new();
    }
    FcConfigDestroy(config); // the font map keeps its own reference
    context_ = pango_font_map_create_context(fontMap_);
    // Hinting off, unhinted metrics and unrounded glyph positions keep measured widths from
    // snapping to the pixel grid.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context_, FALSE);
    // Registered last, once the context exists, since Font measurements now call back into this
    // instance.
    Font::setMeasurer(&measureForFont);
    Font::setLineCounter(&countForFont);
}

// shared() never deletes its instance, so this runs only for an instance deleted some other way.
Typesetter::~Typesetter() {
    forgetDrawn();
    if (context_) g_object_unref(context_);
    if (fontMap_) g_object_unref(fontMap_);
}

// Mono names are checked first, so "Courier" becomes Sans Mono; a family holding both "sans" and
// "serif" stays Sans unless a serif name from the list also appears.
std::string Typesetter::familyFor(const Font& font) {
    std::string family = lowercase(font.family());
    for (const char* mono : {"courier", "mono", "menlo", "monaco", "consol"})
        if (contains(family, mono)) return "DejaVu Sans Mono";
    bool serif = contains(family, "serif") && !contains(family, "sans");
    for (const char* name : {"times", "georgia", "palatino", "baskerville", "garamond"})
        if (contains(family, name)) serif = true;
    return serif ? "DejaVu Serif" : "DejaVu Sans";
}

PangoLayout* Typesetter::layout(std::string_view text, const Font& font, double width, double height,
                                const TextWrap& wrap, TextAlignment alignment) {
    // The caller owns the returned layout and must g_object_unref it.
    PangoLayout* layout = pango_layout_new(context_);
    PangoFontDescription* description = pango_font_description_new();
    std::string family = familyFor(font);
    pango_font_description_set_family(description, family.c_str());
    pango_font_description_set_weight(description, isBold(font) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    bool italic = isItalic(font);
    // DejaVu Serif has an Italic file while the Sans families have Oblique ones, so the requested
    // style matches the file loaded.
    pango_font_description_set_style(description, !italic                    ? PANGO_STYLE_NORMAL
                                                  : family == "DejaVu Serif" ? PANGO_STYLE_ITALIC
                                                                             : PANGO_STYLE_OBLIQUE);
    // The point size becomes an absolute device size, floored at 1 so zero or negative sizes still
    // lay out.
    pango_font_description_set_absolute_size(description, std::max(1.0, font.pointSize()) * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    // The length is passed, so text need not be NUL-terminated.
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    pango_layout_set_alignment(layout, alignment == TextAlignment::Center  ? PANGO_ALIGN_CENTER
                                       : alignment == TextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                                           : PANGO_ALIGN_LEFT);
    // Without a positive width, or for a single unshortened line, no width is set and the text
    // never wraps or ellipsizes.
    if (width > 0 && !isUnwrappedLine(wrap)) {
        pango_layout_set_width(layout, toPango(width));
        pango_layout_set_wrap(layout,
                              wrap.lineBreak == LineBreakMode::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
        PangoEllipsizeMode ellipsize = ellipsizeFor(wrap.lineBreak);
        if (ellipsize != PANGO_ELLIPSIZE_NONE) {
            pango_layout_set_ellipsize(layout, ellipsize);
            // A negative height counts lines; a positive one fills the box.
            if (wrap.lines > 0) pango_layout_set_height(layout, -wrap.lines);
            else if (height > 0) pango_layout_set_height(layout, toPango(height));
            else pango_layout_set_height(layout, -1000);
        }
    }
    return layout;
}

// Negative widths are keyed as 0, so they share the unwrapped entry.
Size Typesetter::measure(std::string_view text, const Font& font, double width, const TextWrap& wrap) {
    std::lock_guard lock(mutex_);
    MeasureKey key{font.family(), static_cast<int>(font.weight()),  font.pointSize(), std::max(0.0, width),
                   wrap.lines,    static_cast<int>(wrap.lineBreak), std::string(text)};
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    PangoLayout* l = layout(text, font, width, 0, wrap, TextAlignment::Left);
    PangoRectangle logical;
    pango_layout_get_extents(l, nullptr, &logical);
    // The height covers only the first wrap.lines lines when that is positive.
    Size size{fromPango(logical.width), heightOfLines(l, wrap.lines)};
    // An unwrapped single line sets no layout width, so a 150-wide line measured at width 100
    // reports 100.
    if (width > 0) size.width = std::min(size.width, width);
    g_object_unref(l);
    if (cache_.size() >= kMeasureCacheLimit) cache_.clear();
    cache_.emplace(std::move(key), size);
    return size;
}

int Typesetter::lineCount(std::string_view text, const Font& font, double width) {
    // Without a width, nothing wraps; the answer is 1 without taking the lock or building a
    // layout.
    if (width <= 0) return 1;
    std::lock_guard lock(mutex_);
    PangoLayout* l = layout(text, font, width, 0, TextWrap{0, LineBreakMode::WordWrap}, TextAlignment::Left);
    // At least 1, even for empty text.
    const int lines = std::max(1, pango_layout_get_line_count(l));
    g_object_unref(l);
    return lines;
}

Rect Typesetter::caret(std::string_view text, const Font& font, double width, const TextWrap& wrap, size_t index) {
    std::lock_guard lock(mutex_);
    PangoLayout* l = layout(text, font, width, 0, wrap, TextAlignment::Left);
    PangoRectangle pos;
    // The index is clamped to the text's length in bytes; the caret rect has zero width and the
    // line's height.
    pango_layout_index_to_pos(l, static_cast<int>(std::min(index, text.size())), &pos);
    g_object_unref(l);
    return {fromPango(pos.x), fromPango(pos.y), 0, fromPango(pos.height)};
}

void Typesetter::noteCuts() {
    std::lock_guard lock(mutex_);
    notingCuts_ = true;
    // Notes from an earlier, unfinished session are dropped.
    cuts_.clear();
}

std::vector<Typesetter::CutText> Typesetter::takeCuts() {
    std::lock_guard lock(mutex_);
    notingCuts_ = false;
    // std::exchange leaves cuts_ empty for the next session.
    return std::exchange(cuts_, {});
}

// Unreferences every cached layout, so references from drawn() no longer hold; callers hold
// mutex_.
void Typesetter::forgetDrawn() {
    for (auto& [key, text] : drawn_) g_object_unref(text.layout);
    drawn_.clear();
}

const Typesetter::DrawnText& Typesetter::drawn(std::string_view text, const Font& font, const Rect& box,
                                               const TextWrap& wrap, TextAlignment alignment) {
    // One unwrapped line is laid out the same in any box; the box's height counts only where it
    // decides how many lines fit.
    const bool unwrapped = isUnwrappedLine(wrap);
    // Box height enters the key only when ellipsizing with no line count, the one case where
    // layout() sets a height from the box.
    const bool heightCounts = !unwrapped && wrap.lines <= 0 && ellipsizeFor(wrap.lineBreak) != PANGO_ELLIPSIZE_NONE;
    DrawnKey key{font.family(),
                 static_cast<int>(font.weight()),
                 font.pointSize(),
                 unwrapped ? 0.0 : box.width(),
                 heightCounts ? box.height() : 0.0,
                 wrap.lines,
                 static_cast<int>(wrap.lineBreak),
                 static_cast<int>(alignment),
                 std::string(text)};
    if (auto it = drawn_.find(key); it != drawn_.end()) return it->second;
    // A full cache is dropped before the new entry is made, so the reference returned below stays
    // valid until the next call.
    if (drawn_.size() >= kDrawnCacheLimit) forgetDrawn();
    DrawnText out;
    // Counts only layouts built on a cache miss.
    ++drawnLayoutsMade_;
    out.layout = layout(text, font, box.width(), box.height(), wrap, alignment);
    PangoRectangle logical;
    pango_layout_get_extents(out.layout, nullptr, &logical);
    out.width = fromPango(logical.width);
    out.height = heightOfLines(out.layout, wrap.lines);
    // An ellipsis is reported in preference to a broken word.
    if (pango_layout_is_ellipsized(out.layout)) out.cut = CutText::How::Ellipsized;
    else if (breaksAWord(out.layout, text)) out.cut = CutText::How::WordBroken;
    return drawn_.emplace(std::move(key), out).first->second;
}

void Typesetter::draw(cairo_t* cr, std::string_view text, const Rect& box, const Font& font, TextAlignment alignment,
                      const TextWrap& wrap) {
    // Nothing to draw; returns before taking the lock.
    if (box.isEmpty() || text.empty()) return;
    std::lock_guard lock(mutex_);
    const DrawnText& shown = drawn(text, font, box, wrap, alignment);
    double x = box.x();
    // An unwrapped line has no layout width for Pango to align within, so it is shifted here: box
    // 100 wide, text 60, Center moves it 20 right, Right 40; text wider than the box shifts left.
    if (isUnwrappedLine(wrap) && alignment != TextAlignment::Left) {
        double spare = box.width() - shown.width;
        x += alignment == TextAlignment::Center ? spare / 2 : spare;
    }
    if (notingCuts_) {
        std::optional<CutText::How> cut = shown.cut;
        // Clipped applies only to unwrapped lines, with half a point of tolerance for rounding.
        if (!cut && isUnwrappedLine(wrap) && shown.width > box.width() + 0.5) cut = CutText::How::Clipped;
        if (cut) {
            // Both corners are converted to device space and the noted rect spans them.
            double x0 = box.minX(), y0 = box.minY(), x1 = box.maxX(), y1 = box.maxY();
            cairo_user_to_device(cr, &x0, &y0);
            cairo_user_to_device(cr, &x1, &y1);
            cuts_.push_back({std::string(text), Rect{x0, y0, x1 - x0, y1 - y0}, *cut});
        }
    }
    cairo_save(cr);
    // Clipped to the box and to the height of the lines meant to show, so lines past wrap.lines
    // are not painted.
    cairo_rectangle(cr, box.x(), box.y(), box.width(), std::min(box.height(), shown.height));
    cairo_clip(cr);
    // The move sets the layout's top-left corner.
    cairo_move_to(cr, x, box.y());
    pango_cairo_show_layout(cr, shown.layout);
    cairo_restore(cr);
}

} // namespace tavlo::ui::render
