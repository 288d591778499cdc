// Tables, plain and grouped: headers, groups, separators, cells with their selection,
// accessories, editing controls and delete buttons, and the section index.
#include "platform/ui/TableView.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/render/Shapes.h"
#include "platform/ui/render/Theme.h"
#include "platform/ui/render/Typesetter.h"

#include <algorithm>
#include <numeric>

namespace tavlo::ui::render {

namespace {

// Corner radius shared by the white fill of a grouped section in drawTableGroups and its outline
// in drawTableDecorations, so the fill and the outline line up.
constexpr double kGroupRadius = 10;
// Each row separator starts this far in from the cell's left edge and runs to the cell's right
// edge.
constexpr double kSeparatorInset = 15;
// These are the floors for the two shrinking fonts. The index strip steps down by half points and
// stops at 7; a header title's size is clamped at 10.
constexpr double kSmallestIndexSize = 7;
constexpr double kSmallestHeaderSize = 10;

// The comparisons are strict, so rectangles that only share an edge do not count as intersecting.
// A header whose bottom sits exactly on the top of the visible bounds is skipped.
bool intersects(const Rect& a, const Rect& b) {
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

} // namespace

// Runs before the table's subviews, through drawContentSpace with false. In grouped style, each
// visible section with rows gets a white rounded fill, which is the backdrop backgroundFill leaves
// showing by dropping white from grouped cells. Then each visible header's title is drawn.
void Renderer::drawTableGroups(TableView& table) {
    bool grouped = table.style() == TableViewStyle::Grouped;
    Rect visible = table.bounds();
    // The position s in sectionFrames is the section number passed to headerTitle.
    auto sections = table.sectionFrames();
    for (size_t s = 0; s < sections.size(); ++s) {
        const TableView::SectionFrame& section = sections[s];
        if (grouped && !section.rows.isEmpty() && intersects(section.rows, visible)) {
            context_.setFillColor(Color::white());
            context_.fillRoundedRect(section.rows, kGroupRadius);
        }
        // A section with no header rectangle, or one off screen, draws nothing more. A missing
        // title becomes an empty string.
        if (section.header.isEmpty() || !intersects(section.header, visible)) continue;
        std::string title = table.headerTitle(static_cast<int>(s)).value_or("");
        // A title wider than its room, beside the section index, shrinks to fit it.
        const double x = grouped ? table.groupInset() + 8 : 12;
        // The right margin is the larger of the left margin and the index strip plus 4. Example:
        // plain style, width 320, x 12 and index width 20 give max(12, 24) = 24, so room = 320 -
        // 12 - 24 = 284.
        const double room = section.header.width() - x - std::max(x, table.indexWidth() + 4);
        Font font = theme::headerFont();
        // The size is scaled by room / natural and floored to a half point. Example: 17 pt,
        // natural 340, room 284 gives 14.2, then 28.4, floored to 28, halved to 14. A title still
        // too wide after the floor of 10 is truncated at its tail.
        if (const double natural = Typesetter::shared().measure(title, font).width; natural > room && room > 0)
            font = font.withSize(std::max(kSmallestHeaderSize, std::floor(font.pointSize() * room / natural * 2) / 2));
        // The height is measured with the font as possibly shrunk, so the title's box matches what
        // is drawn.
        double h = Typesetter::shared().measure(title, font).height;
        // Grouped headers have no band: muted text whose bottom sits 6 points above the header's
        // bottom. Plain headers fill a band and centre the title vertically in it.
        if (grouped) {
            context_.setFillColor(theme::mutedInk());
            context_.drawText(title, {x, section.header.maxY() - h - 6, room, h}, font, TextAlignment::Left,
                              {1, LineBreakMode::TruncateTail});
        } else {
            context_.setFillColor(theme::headerBand());
            context_.fillRect(section.header);
            context_.setFillColor(theme::ink());
            context_.drawText(title, {x, section.header.midY() - h / 2, room, h}, font, TextAlignment::Left,
                              {1, LineBreakMode::TruncateTail});
        }
    }
}

// Runs after the last cell, so separators and delete buttons sit over the cells but under views
// laid over the table (see ownPartsEnd). Subviews that are not cells, hidden cells and cells with
// no index path are skipped.
void Renderer::drawTableDecorations(TableView& table) {
    bool grouped = table.style() == TableViewStyle::Grouped;
    for (const auto& sub : table.subviews()) {
        auto* cell = dynamic_cast<TableViewCell*>(sub.get());
        if (!cell || cell->isHidden()) continue;
        auto path = table.indexPathForCell(*cell);
        if (!path) continue;
        Rect f = cell->frame();
        // In grouped style the last row of a section gets no separator, because the group outline
        // drawn at the end closes it. Plain tables separate every row, the last one included.
        bool lastInGroup = grouped && path->row == table.numberOfRows(path->section) - 1;
        if (!lastInGroup) {
            context_.setFillColor(theme::line());
            // A 1-point line inside the bottom of the cell frame, in the table's content
            // coordinates.
            context_.fillRect({f.minX() + kSeparatorInset, f.maxY() - 1, f.width() - kSeparatorInset, 1});
        }
        if (cell->cellState() & CellState::ShowingDeleteConfirmation) {
            std::string title = table.deleteConfirmationTitle(*path).value_or("Delete");
            Font font = Font::boldSystem(15);
            Size text = Typesetter::shared().measure(title, font);
            // The width is at least 82, or the text plus 28 of padding. The height is the cell's
            // height less 10, capped at 38. Example: text 50 wide in a 44-high cell gives w =
            // max(82, 78) = 82 and h = min(34, 38) = 34.
            double w = std::max(82.0, text.width + 28), h = std::min(f.height() - 10, 38.0);
            Rect button{f.maxX() - w - 10, f.midY() - h / 2, w, h};
            context_.setFillColor(theme::red());
            context_.fillRoundedRect(button, 6);
            context_.setFillColor(Color::white());
            context_.drawText(title, {button.minX(), button.midY() - text.height / 2, button.width(), text.height},
                              font, TextAlignment::Center, {1, LineBreakMode::TruncateTail});
            // The action captures the table pointer and a copy of the row, and calls confirmDelete
            // when tapped. The tap area reaches 4 points past the button on every side.
            TableView* target = &table;
            IndexPath row = *path;
            addRegion(
                button.insetBy(-4, -4), [target, row] { target->confirmDelete(row); }, title);
        }
    }
    // The outline is drawn only in grouped style, after every cell so it lies over their edges. It
    // is inset half a point, so its line is centred just inside the rows' rectangle.
    if (!grouped) return;
    context_.setStrokeColor(theme::line());
    for (const auto& section : table.sectionFrames())
        if (!section.rows.isEmpty()) context_.strokeRoundedRect(section.rows.insetBy(0.5, 0.5), kGroupRadius);
}

// Runs from drawOverlay after the content-offset translation has been undone. The strip therefore
// stays fixed to the view's right edge while rows scroll. Nothing is drawn when the table gives no
// index titles.
void Renderer::drawIndexStrip(TableView& table, const Rect& bounds) {
    std::vector<std::string> titles = table.sectionIndexTitles();
    if (titles.empty()) return;
    const double width = table.indexWidth();
    // The strip is inset 4 points at top and bottom. Its height never goes below 0.
    Rect strip{bounds.maxX() - width, bounds.minY() + 4, width, std::max(0.0, bounds.height() - 8)};
    // Each title whole: on lines broken between words where it is wider than the strip, in a
    // smaller font where a word is, or where the titles' lines are more than the strip's height.
    Typesetter& typesetter = Typesetter::shared();
    // Zero lines means no limit; titles wrap between words.
    const TextWrap wrap{0, LineBreakMode::WordWrap};
    auto heights = [&](const Font& font) {
        std::vector<double> each;
        for (const std::string& title : titles) each.push_back(typesetter.measure(title, font, width, wrap).height);
        return each;
    };
    // A font fits when every space-separated word of every title is no wider than the strip on its
    // own, and when all titles, wrapped, stack within the strip's height.
    auto fits = [&](const Font& font) {
        for (const std::string& title : titles)
            for (size_t at = 0; at < title.size();) {
                // When there is no further space, find returns npos and min turns it into the
                // title's end. Runs of spaces yield empty words, which end > at skips.
                const size_t end = std::min(title.find(' ', at), title.size());
                if (end > at && typesetter.measure(title.substr(at, end - at), font).width > width) return false;
                at = end + 1;
            }
        const std::vector<double> each = heights(font);
        return std::accumulate(each.begin(), each.end(), 0.0) <= strip.height();
    };
    Font font = theme::indexFont();
    while (font.pointSize() > kSmallestIndexSize && !fits(font)) font = font.withSize(font.pointSize() - 0.5);
    const std::vector<double> textHeights = heights(font);
    // The height of one line, used for the 18-point slot a one-line title gets.
    const double lineHeight = typesetter.measure("A", font).height;
    const double lines = std::accumulate(textHeights.begin(), textHeights.end(), 0.0);
    // Between titles the room a one-line title's slot of 18 points leaves, while the strip has it.
    const double gap = std::max(0.0, std::min(18.0 - lineHeight, (strip.height() - lines) / titles.size()));
    // The block of titles and gaps is centred in the strip. Continuing the example: (300 - 120 -
    // 60) / 2 = 60, so the first title starts 60 below the strip's top.
    double top = strip.minY() + (strip.height() - lines - gap * titles.size()) / 2;
    for (size_t i = 0; i < titles.size(); ++i) {
        // Each box includes its gap, so the title is centred with half the gap above and half
        // below. The tap regions tile the block with no holes between them.
        Rect box{strip.minX(), top, strip.width(), textHeights[i] + gap};
        top += box.height();
        context_.setFillColor(theme::teal());
        context_.drawText(titles[i], {box.minX(), box.midY() - textHeights[i] / 2, box.width(), textHeights[i]}, font,
                          TextAlignment::Center, wrap);
        TableView* target = &table;
        int section = static_cast<int>(i);
        addRegion(
            box,
            [target, section] {
                // The check runs at tap time, because the table's sections may have changed since
                // drawing. Title i is taken as section i, and a tap on an empty section does
                // nothing.
                if (section < target->numberOfSections() && target->numberOfRows(section) > 0)
                    target->scrollToRow({section, 0});
            },
            "index " + titles[i]);
    }
}

void Renderer::drawCell(TableViewCell& cell, const Rect& bounds) {
    TableView* table = cell.tableView();
    auto path = table ? table->indexPathForCell(cell) : std::nullopt;
    // In Blue style the row is filled teal and cellTextColor_ is set. drawLabel uses that colour
    // for the cell's labels, and drawAccessory uses it to switch to white marks. drawView restores
    // the previous value once this cell's subtree is done, so sibling cells are unaffected.
    if ((cell.isSelected() || cell.isHighlighted()) && cell.selectionStyle() != SelectionStyle::None) {
        if (cell.selectionStyle() == SelectionStyle::Blue) {
            context_.setFillColor(theme::teal());
            cellTextColor_ = Color::white();
        } else {
            // Other selection styles fill grey and leave text colours unchanged.
            context_.setFillColor(theme::rgb(0xDD, 0xD9, 0xD0));
        }
        context_.fillRect(bounds);
    }
    // The accessory is drawn before the editing checks; drawAccessory itself gives way while
    // editing.
    drawAccessory(cell, bounds);
    if (!cell.isEditing() || !table || !path) return;
    // With no delegate, a row's editing style is Delete.
    EditingStyle style =
        table->tableDelegate() ? table->tableDelegate()->editingStyleForRow(*table, *path) : EditingStyle::Delete;
    if (style == EditingStyle::None) return;
    // With multiple selection during editing, a ring that toggles the row replaces the delete or
    // insert control.
    if (table->allowsMultipleSelectionDuringEditing()) return drawSelectionControl(cell, *table, *path, bounds);
    // A 22-point circle 10 in from the left with a white 12 by 3 bar forms a minus sign. Insert
    // adds a vertical bar, which turns it into a plus sign.
    Rect circle{10, bounds.midY() - 11, 22, 22};
    context_.setFillColor(style == EditingStyle::Delete ? theme::red() : theme::teal());
    context_.fillEllipse(circle);
    context_.setFillColor(Color::white());
    context_.fillRect({circle.minX() + 5, circle.midY() - 1.5, 12, 3});
    if (style == EditingStyle::Insert) context_.fillRect({circle.midX() - 1.5, circle.minY() + 5, 3, 12});
    IndexPath row = *path;
    // A Delete tap only shows the confirmation, whose button drawTableDecorations draws on a later
    // pass. An Insert tap commits straight to the data source, when the table has one.
    auto action = style == EditingStyle::Delete
                      ? std::function<void()>([table, row] { table->showDeleteConfirmation(row); })
                      : std::function<void()>([table, row] {
                            if (table->dataSource())
                                table->dataSource()->commitEditing(*table, EditingStyle::Insert, row);
                        });
    // The tap area is the whole editing indent at full row height, wider than the circle.
    addRegion({0, 0, TableViewCell::kEditingIndent, bounds.height()}, action, "editing control");
}

// Several rows are chosen while editing: each row that has an editing control shows a ring instead,
// filled with a check mark once the row is chosen; the control (like the row) toggles it.
void Renderer::drawSelectionControl(TableViewCell& cell, TableView& table, IndexPath row, const Rect& bounds) {
    Rect circle{10, bounds.midY() - 11, 22, 22};
    // Saving and restoring the state keeps this control's line width and colours from reaching the
    // rest of the cell.
    context_.saveState();
    if (cell.isSelected()) {
        // On a teal (Blue) selection the ring turns white with a teal check, so it stays visible
        // against the row fill.
        context_.setFillColor(cell.selectionStyle() == SelectionStyle::Blue ? Color::white() : theme::teal());
        context_.fillEllipse(circle);
        context_.setStrokeColor(cell.selectionStyle() == SelectionStyle::Blue ? theme::teal() : Color::white());
        context_.setLineWidth(2.5);
        context_.strokePath(Path()
                                .moveTo({circle.minX() + 6, circle.midY()})
                                .lineTo({circle.minX() + 10, circle.midY() + 4})
                                .lineTo({circle.maxX() - 5, circle.minY() + 7}));
    } else {
        context_.setStrokeColor(theme::line());
        context_.setLineWidth(1.5);
        context_.strokeEllipse(circle.insetBy(0.75, 0.75));
    }
    context_.restoreState();
    // The control calls tapRow, the same toggle a tap on the row performs.
    TableView* target = &table;
    addRegion(
        {0, 0, TableViewCell::kEditingIndent, bounds.height()}, [target, row] { target->tapRow(row); },
        "selection control");
}

void Renderer::drawAccessory(TableViewCell& cell, const Rect& bounds) {
    AccessoryType type = cell.accessoryType();
    // While editing, the row's controls stand where its accessory would.
    if (type == AccessoryType::None || cell.accessoryView() || cell.isEditing() ||
        (cell.cellState() & CellState::ShowingDeleteConfirmation))
        return;
    double w = TableViewCell::accessoryWidth(type);
    // The accessory sits at the cell's right edge, accessoryWidth(type) wide and at full row
    // height; c is its centre.
    Rect area{bounds.maxX() - w, 0, w, bounds.height()};
    Point c = area.center();
    // cellTextColor_ is set only while inside a cell drawn with a Blue selection, so its presence
    // means the row is teal.
    bool onTeal = cellTextColor_.has_value();
    // Round caps are for the chevron and check strokes. The cap and line width are put back to
    // Butt and 1 at the end, for whatever is drawn next.
    context_.setLineCap(LineCap::Round);
    switch (type) {
    case AccessoryType::DisclosureIndicator:
        context_.setStrokeColor(onTeal ? Color::white() : theme::mutedInk());
        context_.setLineWidth(2.5);
        context_.strokePath(polygon({{c.x - 3, c.y - 6}, {c.x + 3, c.y}, {c.x - 3, c.y + 6}}, false));
        break;
    case AccessoryType::Checkmark:
        context_.setStrokeColor(onTeal ? Color::white() : theme::teal());
        context_.setLineWidth(3);
        context_.strokePath(polygon({{c.x - 7, c.y}, {c.x - 2, c.y + 5}, {c.x + 7, c.y - 6}}, false));
        break;
    case AccessoryType::DetailDisclosureButton: {
        context_.setFillColor(onTeal ? Color::white() : theme::teal());
        context_.fillEllipse({c.x - 13, c.y - 13, 26, 26});
        context_.setStrokeColor(onTeal ? theme::teal() : Color::white());
        context_.setLineWidth(2.5);
        context_.strokePath(polygon({{c.x - 2, c.y - 5}, {c.x + 3, c.y}, {c.x - 2, c.y + 5}}, false));
        TableView* table = cell.tableView();
        // The detail button is the one accessory that takes taps, and only when the cell's index
        // path is known.
        if (auto path = table ? table->indexPathForCell(cell) : std::nullopt) {
            IndexPath row = *path;
            addRegion(
                area, [table, row] { table->tapAccessory(row); }, "detail button");
        }
        break;
    }
    case AccessoryType::None: break;
    }
    context_.setLineCap(LineCap::Butt);
    context_.setLineWidth(1);
}

} // namespace tavlo::ui::render
