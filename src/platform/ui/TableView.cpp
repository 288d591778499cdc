/*
 * Lays out a table of sectioned rows using counts asked of the data source. Cells are made only
 * for rows that cross the bounds; the rest are recycled into pools keyed by reuse identifier. Row
 * counts are cached until reloadData clears them. frames recomputes every row rectangle and the
 * content size on each call, from the header view, the section header titles and the delegate's
 * heights. Selection, editing mode and the one shown delete confirmation are kept as index paths
 * and reapplied to whichever cells are visible, so they outlive recycling.
 */
#include "platform/ui/TableView.h"

#include <algorithm>
#include <cmath>

namespace tavlo::ui {

TableView::TableView(Rect frame, TableViewStyle style)
    : ScrollView(frame), style_(style), headerHeight_(style == TableViewStyle::Plain ? 22 : 44) {
    setBackgroundColor(Color::white());
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
    if (headerView_) headerView_->removeFromSuperview();
    headerView_ = std::move(view);
    if (headerView_) addSubview(headerView_);
    setNeedsLayout();
}

void TableView::reloadData() {
    // The confirmed row may no longer exist after the reload, so the confirmation is hidden before
    // the cells go.
    hideDeleteConfirmation();
    // recycle erases from visible_, so the loop runs over a copy.
    auto cells = visible_;
    for (auto& [path, cell] : cells) recycle(path);
    selected_.clear();
    loaded_ = false;
    loadCountsIfNeeded();
    setNeedsLayout();
}

void TableView::loadCountsIfNeeded() {
    if (loaded_) return;
    // The flag is set before the data source is asked. With no data source the counts stay empty
    // until the next reloadData. Negative counts are clamped to 0.
    loaded_ = true;
    rows_.clear();
    if (!dataSource_) return;
    int sections = std::max(0, dataSource_->numberOfSections(*this));
    for (int s = 0; s < sections; ++s) rows_.push_back(std::max(0, dataSource_->numberOfRows(*this, s)));
}

int TableView::numberOfSections() {
    loadCountsIfNeeded();
    return static_cast<int>(rows_.size());
}

int TableView::numberOfRows(int section) {
    loadCountsIfNeeded();
    // A section out of range has 0 rows, which is how isValid rejects paths in missing sections.
    return section >= 0 && section < static_cast<int>(rows_.size()) ? rows_[section] : 0;
}

bool TableView::isValid(IndexPath path) { return path.row >= 0 && path.row < numberOfRows(path.section); }

std::optional<std::string> TableView::headerTitle(int section) {
    if (!dataSource_ || section < 0 || section >= numberOfSections()) return std::nullopt;
    return dataSource_->titleForHeader(*this, section);
}

std::vector<std::string> TableView::sectionIndexTitles() {
    return dataSource_ ? dataSource_->sectionIndexTitles(*this) : std::vector<std::string>{};
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier) {
    auto it = pool_.find(identifier);
    if (it == pool_.end() || it->second.empty()) return nullptr;
    std::shared_ptr<TableViewCell> cell = it->second.back();
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

void TableView::recycle(const IndexPath& path) {
    auto it = visible_.find(path);
    if (it == visible_.end()) return;
    std::shared_ptr<TableViewCell> cell = it->second;
    visible_.erase(it);
    cell->removeFromSuperview();
    // A pooled cell must not keep a selection highlight. Cells with an empty reuse identifier are
    // dropped rather than pooled.
    cell->setSelected(false, false);
    if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
}

double TableView::heightFor(IndexPath path) {
    double h = delegate_ ? delegate_->heightForRow(*this, path) : -1;
    // A negative height, or having no delegate, falls back to rowHeight_.
    return h < 0 ? rowHeight_ : h;
}

double TableView::groupInset() const {
    if (style_ != TableViewStyle::Grouped) return 0;
    // Only grouped tables are inset: by 45 at 600 wide or more, and by 10 below that.
    return bounds().width() >= 600 ? 45 : 10;
}

double TableView::indexWidth() {
    const std::vector<std::string> titles = sectionIndexTitles();
    if (titles.empty()) return 0;
    double widest = 0, widestWord = 0;
    const Font font = indexFont();
    for (const std::string& title : titles) {
        widest = std::max(widest, font.measure(title).width);
        for (size_t at = 0; at < title.size();) {
            const size_t end = std::min(title.find(' ', at), title.size());
            if (end > at) widestWord = std::max(widestWord, font.measure(title.substr(at, end - at)).width);
            at = end + 1;
        }
    }
    // When the widest whole title plus its 8-point margin fits within kMaxIndexWidth, the index is
    // sized to it. Otherwise it is sized to the widest single word, so titles can break at spaces.
    // For example, widest 20.3 gives ceil 21 plus 8, or 29, before the clamp.
    const double needed = std::ceil(widest) + 8 <= kMaxIndexWidth ? widest : widestWord;
    return std::clamp(std::ceil(needed) + 8, kIndexWidth, kMaxIndexWidth);
}

TableView::Frames TableView::frames() {
    Frames frames;
    // Rows start below the table header view.
    double y = headerView_ ? headerView_->frame().height() : 0;
    double width = bounds().width();
    double inset = groupInset();
    double rowWidth = std::max(0.0, width - 2 * inset - indexWidth());
    for (int s = 0; s < numberOfSections(); ++s) {
        SectionFrame section;
        auto title = headerTitle(s);
        // A section whose title is absent or empty takes no header space.
        if (title && !title->empty()) {
            section.header = {0, y, width, headerHeight_};
            y += headerHeight_;
        }
        double top = y;
        // rows_ can be read directly because numberOfSections above has loaded the counts.
        for (int r = 0; r < rows_[s]; ++r) {
            double h = heightFor({s, r});
            frames.rows.push_back({{s, r}, {inset, y, rowWidth, h}});
            y += h;
        }
        // A section with no rows keeps an empty rows rectangle.
        if (y > top) section.rows = {inset, top, rowWidth, y - top};
        frames.sections.push_back(section);
    }
    // Every call also resets the content size to the full height laid out.
    setContentSize({width, y});
    return frames;
}

Rect TableView::rectForRow(IndexPath path) {
    for (const RowFrame& f : frames().rows)
        if (f.path == path) return f.rect;
    return {};
}

std::vector<TableView::SectionFrame> TableView::sectionFrames() { return frames().sections; }

void TableView::scrollToRow(IndexPath path, bool animated) {
    Rect r = rectForRow(path);
    Rect b = bounds();
    // A row already wholly on screen causes no scroll.
    if (r.minY() >= b.minY() && r.maxY() <= b.maxY()) return;
    // The row's top is brought to the top, clamped to 0 through content height minus bounds
    // height. With content 1000 and bounds 400, a row at 900 scrolls to 600.
    double y = std::max(0.0, std::min(r.minY(), contentSize().height - b.height()));
    setContentOffset({b.x(), y}, animated);
    setNeedsLayout();
}

void TableView::layoutSubviews() {
    if (headerView_) {
        Rect f = headerView_->frame();
        headerView_->setFrame({0, 0, bounds().width(), f.height()});
    }
    Rect b = bounds();
    std::vector<RowFrame> rows = frames().rows;
    std::set<IndexPath> shown;
    for (const RowFrame& f : rows)
        if (f.rect.maxY() > b.minY() && f.rect.minY() < b.maxY()) shown.insert(f.path);
    std::vector<IndexPath> leaving;
    for (auto& [path, cell] : visible_)
        if (!shown.count(path)) leaving.push_back(path);
    // Leaving cells are recycled first, so the data source can dequeue them for rows coming in.
    for (const IndexPath& path : leaving) recycle(path);
    for (const RowFrame& f : rows) {
        if (!shown.count(f.path)) continue;
        // operator[] inserts an empty entry here; it is erased again if the data source gives no
        // cell.
        std::shared_ptr<TableViewCell>& cell = visible_[f.path];
        if (!cell) {
            cell = dataSource_ ? dataSource_->cellForRow(*this, f.path) : nullptr;
            if (!cell) {
                visible_.erase(f.path);
                continue;
            }
            addSubview(cell);
            // Its texts are new: a row's value takes the room its text leaves.
            cell->setNeedsLayout();
        }
        cell->setFrame(f.rect);
        cell->setEditing(editing_, false);
        // Editing and selection are reapplied on every pass, because recycled cells had their
        // selection cleared.
        cell->setSelected(selected_.count(f.path) > 0, false);
        cell->layoutIfNeeded();
    }
}

TableViewCell* TableView::cellForRow(IndexPath path) {
    loadCountsIfNeeded();
    // Laying out first makes a row that was just scrolled to have its cell. Rows off screen give
    // null.
    layoutIfNeeded();
    auto it = visible_.find(path);
    return it == visible_.end() ? nullptr : it->second.get();
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    layoutIfNeeded();
    std::vector<IndexPath> paths;
    for (auto& [path, cell] : visible_) paths.push_back(path);
    return paths;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    for (auto& [path, c] : visible_)
        if (c.get() == &cell) return path;
    return std::nullopt;
}

void TableView::selectRow(IndexPath path, bool) {
    if (!isValid(path)) return;
    if (!selectsMultiple()) {
        for (const IndexPath& p : selected_)
            if (auto it = visible_.find(p); it != visible_.end()) it->second->setSelected(false, false);
        selected_.clear();
    }
    selected_.insert(path);
    if (auto it = visible_.find(path); it != visible_.end()) it->second->setSelected(true, false);
}

void TableView::deselectRow(IndexPath path, bool) {
    selected_.erase(path);
    if (auto it = visible_.find(path); it != visible_.end()) it->second->setSelected(false, false);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
    if (selected_.empty()) return std::nullopt;
    // With several rows selected, this is the first in index path order.
    return *selected_.begin();
}

std::vector<IndexPath> TableView::indexPathsForSelectedRows() const { return {selected_.begin(), selected_.end()}; }

void TableView::setEditing(bool editing, bool animated) {
    if (editing == editing_) return;
    editing_ = editing;
    confirming_.reset();
    // deselectRow erases from selected_, so the loop runs over a copy.
    for (const IndexPath& p : std::set<IndexPath>(selected_)) deselectRow(p);
    for (auto& [path, cell] : visible_) {
        cell->setDeleteConfirmationShown(false);
        cell->setEditing(editing, animated);
    }
    setNeedsLayout();
}

std::optional<std::string> TableView::deleteConfirmationTitle(IndexPath path) {
    if (!isValid(path) || !dataSource_ || !dataSource_->canEditRow(*this, path)) return std::nullopt;
    if (delegate_ && delegate_->editingStyleForRow(*this, path) != EditingStyle::Delete) return std::nullopt;
    std::optional<std::string> title = delegate_ ? delegate_->titleForDeleteConfirmation(*this, path) : std::nullopt;
    // Without a delegate title, "Delete" is used.
    return title.value_or("Delete");
}

bool TableView::tapRow(IndexPath path) {
    if (!isValid(path)) return false;
    // While editing, selection is allowed by either editing flag; otherwise it depends on
    // allowsSelection_.
    bool allowed = editing_ ? (allowsEditingSelection_ || allowsEditingMultiple_) : allowsSelection_;
    if (!allowed) return false;
    // The row is scrolled in and laid out so that its cell exists when the selection is applied.
    scrollToRow(path);
    layoutIfNeeded();
    bool multiple = selectsMultiple();
    // In multiple selection, tapping a row that is already selected toggles it off.
    if (multiple && selected_.count(path)) {
        deselectRow(path);
        if (delegate_) delegate_->didDeselectRow(*this, path);
        return true;
    }
    if (!multiple) {
        for (const IndexPath& p : std::set<IndexPath>(selected_)) {
            // The tapped row is not deselected. If it was already selected, it is selected again
            // and didSelectRow is sent again.
            if (p == path) continue;
            deselectRow(p);
            if (delegate_) delegate_->didDeselectRow(*this, p);
        }
    }
    selectRow(path);
    if (delegate_) delegate_->didSelectRow(*this, path);
    return true;
}

bool TableView::tapAccessory(IndexPath path) {
    if (!isValid(path)) return false;
    scrollToRow(path);
    TableViewCell* cell = cellForRow(path);
    // Only a detail disclosure button counts as an accessory tap.
    if (!cell || cell->accessoryType() != AccessoryType::DetailDisclosureButton) return false;
    if (delegate_) delegate_->accessoryButtonTapped(*this, path);
    return true;
}

bool TableView::swipeToDelete(IndexPath path) {
    if (editing_) return false;
    // A swipe shows the confirmation and commits it at once; in editing mode it does nothing.
    return showDeleteConfirmation(path) && confirmDelete(path);
}

bool TableView::showDeleteConfirmation(IndexPath path) {
    if (!deleteConfirmationTitle(path)) return false;
    // Only one confirmation is shown at a time.
    hideDeleteConfirmation();
    scrollToRow(path);
    TableViewCell* cell = cellForRow(path);
    if (!cell) return false;
    cell->setDeleteConfirmationShown(true);
    confirming_ = path;
    return true;
}

bool TableView::confirmDelete(IndexPath path) {
    // Only the row whose confirmation is shown can be deleted. deleteConfirmationTitle required a
    // data source for it to be shown.
    if (confirming_ != path) return false;
    hideDeleteConfirmation();
    dataSource_->commitEditing(*this, EditingStyle::Delete, path);
    return true;
}

void TableView::hideDeleteConfirmation() {
    if (!confirming_) return;
    // The confirmed row's cell may already be off screen and recycled.
    if (auto it = visible_.find(*confirming_); it != visible_.end()) it->second->setDeleteConfirmationShown(false);
    confirming_.reset();
}

} // namespace tavlo::ui
