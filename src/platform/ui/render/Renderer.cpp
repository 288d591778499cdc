/*
 * Draws a window, or a single controller's view, into the graphics context and records tap regions
 * as it goes. Each pass first clears regions_, owners_ and drawnItems_, then maps every loaded
 * controller's view to its controller so roots, navigation bars and presentations can be
 * recognised. drawView recurses in a fixed order: shadow, background, type-specific content, the
 * view's own draw, the table layers below and above the cells, subviews, then the overlay. Root
 * views may take a form-sheet or popover role, which adds a barrier region catching taps outside
 * them. Backgrounds skip pixels wholly covered by opaque subviews.
 */
#include "platform/ui/render/Renderer.h"

#include "platform/ui/ActivitySpinner.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/render/Shapes.h"
#include "platform/ui/render/Theme.h"

#include <algorithm>
#include <cmath>

namespace tavlo::ui::render {

namespace {

// Drawn at all: neither hidden nor (nearly) transparent.
bool isDrawn(const View& view) { return !view.isHidden() && view.alpha() >= 0.01; }

// Covers the window with paint of its own, so that nothing below it shows.
bool coversWindow(const View& view, const Rect& window) {
    // Requires full opacity in both alpha and background colour, a frame equal to the window, and
    // no pattern image.
    const auto& bg = view.backgroundColor();
    return isDrawn(view) && view.alpha() >= 1 && view.frame() == window && bg && bg->a() >= 1 && !bg->patternImage();
}

// The colour the view's background is filled with, if it is filled at all.
std::optional<Color> backgroundFill(View& view) {
    // A grouped table's white background becomes the group background. A grouped table's cells
    // lose their white, so the section's white fill from drawTableGroups shows instead. A fully
    // transparent colour without a pattern counts as no fill.
    std::optional<Color> color = view.backgroundColor();
    auto* table = dynamic_cast<TableView*>(&view);
    if (table && table->style() == TableViewStyle::Grouped && color == Color::white()) color = theme::groupBackground();
    // The cells of a grouped table sit on the group's own white.
    if (auto* cell = dynamic_cast<TableViewCell*>(&view)) {
        TableView* owner = cell->tableView();
        if (owner && owner->style() == TableViewStyle::Grouped && color == Color::white()) color.reset();
    }
    if (!color || (color->a() <= 0 && !color->patternImage())) return std::nullopt;
    return color;
}

// The view's alpha as drawn (a disabled control shows at half).
double drawnAlpha(View& view) {
    // A disabled control draws at half its alpha; any other view at its own alpha.
    auto* control = dynamic_cast<Control*>(&view);
    return control && !control->isEnabled() ? view.alpha() * 0.5 : view.alpha();
}

// Its background leaves nothing below it showing through its square frame, drawn with `alpha`.
bool fillsItsFrame(View& view, double alpha) {
    // A product of alphas below 1, rounded corners or a scale other than 1 can each let what is
    // below show, so such a view covers nothing.
    if (!isDrawn(view) || alpha * drawnAlpha(view) < 1 || view.cornerRadius() > 0 || view.transformScale() != 1)
        return false;
    std::optional<Color> color = backgroundFill(view);
    return color && color->a() >= 1 && !color->patternImage();
}

// The whole pixels inside a rectangle of the device, and those it touches at all.
Rect pixelsInside(const Rect& r) {
    // Example: x from 0.5 to 10.5 gives whole pixels 1 to 10, width 9. A rectangle that holds no
    // whole pixel gives an empty Rect.
    double x0 = std::ceil(r.minX()), y0 = std::ceil(r.minY()), x1 = std::floor(r.maxX()), y1 = std::floor(r.maxY());
    return x1 > x0 && y1 > y0 ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{};
}

Rect pixelsTouched(const Rect& r) {
    // Example: x from 0.5 to 10.5 touches pixels 0 to 11, width 11.
    double x0 = std::floor(r.minX()), y0 = std::floor(r.minY()), x1 = std::ceil(r.maxX()), y1 = std::ceil(r.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect intersect(const Rect& a, const Rect& b) {
    // Rectangles that do not overlap, or only share an edge, give an empty Rect.
    double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
    double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    return x1 > x0 && y1 > y0 ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{};
}

// What is left of the area after taking away each of the rectangles: pieces that do not overlap.
std::vector<Rect> uncovered(const Rect& area, const std::vector<Rect>& covers) {
    // Each cover splits every piece it overlaps into up to four parts: full-width bands above and
    // below, and left and right parts limited to the cover's height, so no two parts overlap.
    // Example: 0,0,10,10 minus 2,2,4,4 leaves 0,0,10,2, then 0,6,10,4, then 0,2,2,4, then 6,2,4,4.
    std::vector<Rect> left{area}, next;
    for (const Rect& c : covers) {
        next.clear();
        for (const Rect& r : left) {
            // A piece the cover misses, or only touches at an edge, passes through whole.
            if (c.minX() >= r.maxX() || c.maxX() <= r.minX() || c.minY() >= r.maxY() || c.maxY() <= r.minY()) {
                next.push_back(r);
                continue;
            }
            // The parts of r above, below, left and right of c.
            if (c.minY() > r.minY()) next.push_back({r.minX(), r.minY(), r.width(), c.minY() - r.minY()});
            if (c.maxY() < r.maxY()) next.push_back({r.minX(), c.maxY(), r.width(), r.maxY() - c.maxY()});
            double top = std::max(r.minY(), c.minY()), bottom = std::min(r.maxY(), c.maxY());
            if (c.minX() > r.minX()) next.push_back({r.minX(), top, c.minX() - r.minX(), bottom - top});
            if (c.maxX() < r.maxX()) next.push_back({c.maxX(), top, r.maxX() - c.maxX(), bottom - top});
        }
        left.swap(next);
        // Once everything is covered, the remaining covers are not examined.
        if (left.empty()) break;
    }
    return left;
}

} // namespace

// Maps a window point into the view's bounds coordinates by undoing the region's origin and scale
// and adding the bounds origin (its scroll offset). Example: rect.x 100, scale 2, bounds.x 0 and
// p.x 140 give 20. A region with no view uses an empty bounds.
Point HitRegion::toView(Point p) const {
    Rect bounds = view ? view->bounds() : Rect{};
    return {(p.x - rect.x()) / scale + bounds.x(), (p.y - rect.y()) / scale + bounds.y()};
}

Renderer::Renderer(GraphicsContext& context) : context_(context) {}

// The rectangle is converted through the context's current transform into window coordinates.
// Action regions carry no view and a scale of 1.
void Renderer::addRegion(const Rect& rect, std::function<void()> action, std::string name, bool barrier) {
    regions_.push_back({toWindow(rect), nullptr, 1, std::move(action), barrier, std::move(name)});
}

void Renderer::addButtonRegion(const Rect& rect, std::function<void()> action, std::string name, bool isCancel) {
    addRegion(rect, std::move(action), std::move(name));
    // A button region cancels only when the button's Cancel flag is set while a presented root,
    // popover or input view is being drawn (cancelsHere_).
    regions_.back().cancels = isCancel && cancelsHere_;
}

void Renderer::addViewRegion(View& view, const Rect& rect) {
    Rect inWindow = toWindow(rect);
    // The scale the context adds comes from the width ratio, or 1 for a zero width. The view's own
    // transformScale is applied inside drawView after this call, so it is multiplied in here.
    double scale = rect.width() > 0 ? inWindow.width() / rect.width() : 1;
    regions_.push_back({inWindow, &view, scale * view.transformScale(), {}, false, ""});
}

void Renderer::collectControllers(ViewController& controller) {
    // Maps each loaded controller's root view to its controller. Children, a split view's visible
    // popover content and presented controllers are then followed down.
    if (controller.isViewLoaded()) owners_[controller.view().get()] = &controller;
    for (ViewController* child : controller.visibleChildren()) collectControllers(*child);
    if (auto* split = dynamic_cast<SplitViewController*>(&controller))
        if (split->popover() && split->popover()->isPopoverVisible())
            collectControllers(*split->popover()->contentViewController());
    // A child answers with its container's sheet: only the container collects it.
    if (controller.parentViewController()) return;
    if (ViewController* presented = controller.presentedViewController()) collectControllers(*presented);
}

// The key window is drawn when there is one; otherwise the application's main window.
void Renderer::drawScreen(Application& app) { drawWindow(app.keyWindow() ? *app.keyWindow() : app.window()); }

void Renderer::drawWindow(Window& window) {
    // All per-pass state is cleared, so regions and owners never carry over from the previous
    // pass.
    regions_.clear();
    owners_.clear();
    drawnItems_.clear();
    animating_ = false;
    app_ = Application::current();
    // Popovers, input views and alerts belong to the window actually on screen. Drawing any other
    // window leaves them out.
    bool onScreen = app_ && (app_->keyWindow() ? app_->keyWindow() : &app_->window()) == &window;
    if (ViewController* root = window.rootViewController()) collectControllers(*root);
    if (onScreen)
        for (PopoverController* popover : app_->popovers())
            if (popover->contentViewController()) collectControllers(*popover->contentViewController());

    Rect screen = window.bounds();
    context_.saveState();
    // The window's colour is painted unless partsShowing reports that opaque root views cover
    // every pixel. A nullopt means no cover was found, so the fill goes ahead.
    if (std::optional<std::vector<Rect>> showing = partsShowing(window, screen); !showing || !showing->empty()) {
        context_.setFillColor(window.backgroundColor().value_or(Color::black()));
        context_.fillRect(screen);
    }
    drawRootViews(window);
    if (onScreen) {
        drawInputViews(screen);
        // The dim is painted once, under the first alert; every alert is drawn over it.
        bool dimmed = false;
        for (const auto& alert : app_->alerts()) {
            if (!dimmed) {
                context_.setFillColor(theme::dim());
                context_.fillRect(screen);
                dimmed = true;
            }
            drawAlert(*alert, screen);
        }
    }
    context_.restoreState();
}

void Renderer::drawController(ViewController& controller) {
    regions_.clear();
    owners_.clear();
    drawnItems_.clear();
    animating_ = false;
    app_ = Application::current();
    collectControllers(controller);
    View& view = *controller.view();
    context_.saveState();
    // The controller's view draws at the origin rather than at its frame position.
    context_.translate(-view.frame().x(), -view.frame().y());
    addViewRegion(view, view.frame());
    drawView(view);
    context_.restoreState();
}

void Renderer::drawRootViews(Window& window) {
    const auto& subviews = window.subviews();
    Rect screen = window.bounds();
    // Nothing under the front-most view that covers the window shows.
    size_t first = 0;
    // The search runs from the front; views behind the front-most covering view are not drawn.
    // With no such view, all are drawn.
    for (size_t i = subviews.size(); i-- > 0;)
        if (coversWindow(*subviews[i], screen)) {
            first = i;
            break;
        }
    for (size_t i = first; i < subviews.size(); ++i) {
        View& view = *subviews[i];
        if (!isDrawn(view)) continue;
        Role role = Role::Plain;
        bool presented = false;
        if (auto it = owners_.find(&view); it != owners_.end()) {
            ViewController* c = it->second;
            // A presented view lets a Cancel button count for taps outside it. A form sheet is
            // recognised only when it does not fill the screen.
            presented = c->presentingViewController() != nullptr;
            if (presented && c->modalPresentationStyle() == ModalPresentationStyle::FormSheet && view.frame() != screen)
                role = Role::FormSheet;
        }
        // A popover's content view takes the popover role, whatever the check above found.
        if (app_)
            for (PopoverController* popover : app_->popovers())
                if (popover->contentViewController() && popover->contentViewController()->isViewLoaded() &&
                    popover->contentViewController()->view().get() == &view)
                    role = Role::Popover;
        // cancelsHere_ is true only while this root is being drawn.
        cancelsHere_ = presented || role == Role::Popover;
        drawRoot(view, role);
        cancelsHere_ = false;
    }
}

void Renderer::drawRoot(View& view, Role role) {
    Rect frame = view.frame();
    // The position of the barrier region about to be added, so the Cancel search below can fill it
    // in afterwards.
    const size_t outside = regions_.size();
    if (role == Role::FormSheet) {
        // The barrier catches every tap outside the sheet and starts with no action. The dim spans
        // far beyond the screen under the sheet's shadow.
        addRegion({-1e6, -1e6, 2e6, 2e6}, {}, "outside the form sheet", true);
        context_.setFillColor(theme::dim());
        context_.fillRect({-1e4, -1e4, 2e4, 2e4});
        drawSoftShadow(frame, 4, {0, 6}, 24, 0.5);
    }
    if (role == Role::Popover) {
        PopoverController* owner = nullptr;
        for (PopoverController* p : app_->popovers())
            if (p->contentViewController()->view().get() == &view) owner = p;
        addRegion(
            {-1e6, -1e6, 2e6, 2e6},
            [owner] {
                if (owner) owner->dismiss(true);
            },
            "outside the popover", true);
        Rect box = frame.insetBy(-6, -6);
        // The arrow defaults to 40 in from the left. If the popover's anchor was drawn earlier
        // this pass, the arrow sits under the anchor's centre, clamped to 20 points from the box's
        // edges.
        double tipX = frame.x() + 40;
        if (auto it = drawnItems_.find(owner ? owner->anchor() : nullptr); it != drawnItems_.end())
            tipX = std::clamp(it->second.midX(), box.minX() + 20, box.maxX() - 20);
        drawSoftShadow(box, 10, {0, 6}, 20, 0.45);
        context_.setFillColor(theme::bar());
        context_.fillRoundedRect(box, 10);
        context_.fillPath(polygon({{tipX - 12, box.minY() + 1}, {tipX, box.minY() - 12}, {tipX + 12, box.minY() + 1}}));
    }
    addViewRegion(view, frame);
    drawView(view);
    if (role == Role::FormSheet) {
        context_.setStrokeColor(theme::barEdge());
        context_.strokeRect(frame);
        // A tap beside a sheet that has a Cancel is its Cancel (the front-most one it shows).
        for (size_t i = regions_.size(); i-- > outside + 1;)
            if (regions_[i].cancels) {
                regions_[outside].action = regions_[i].action;
                regions_[outside].name = "outside the form sheet: " + regions_[i].name;
                break;
            }
    }
}

void Renderer::drawDetached(View& view, const Rect& at) {
    // The frame is set only when it differs, then the view is laid out before being drawn at that
    // place.
    if (view.frame() != at) view.setFrame(at);
    view.layoutIfNeeded();
    addViewRegion(view, at);
    drawView(view);
}

void Renderer::drawInputViews(const Rect& screen) {
    View* responder = View::currentFirstResponder();
    if (!responder || !responder->window()) return;
    // A picker or keyboard with its bar is asked over the screen: the bar's Cancel is its answer.
    cancelsHere_ = true;
    double bottom = screen.maxY();
    // The input view takes the bottom of the screen and the accessory stacks above it. Example: a
    // 768-high screen, input 264, accessory 44 give 504 to 768 and 460 to 504.
    for (const auto& input : {responder->inputView(), responder->inputAccessoryView()}) {
        if (!input || !isDrawn(*input)) continue;
        double h = input->frame().height();
        Rect at{screen.x(), bottom - h, screen.width(), h};
        if (!input->backgroundColor()) {
            context_.setFillColor(theme::groupBackground());
            context_.fillRect(at);
        }
        drawDetached(*input, at);
        bottom -= h;
    }
    cancelsHere_ = false;
}

namespace {

// The index after a view's own last part among its subviews, where what it draws above them
// goes: a table's own parts are its cells, and what follows the last of them was laid over it.
size_t ownPartsEnd(View& view) {
    // Example: subviews [cell, cell, spinner] give 2, so separators go over the cells but under
    // the spinner. A table with no cells, or any other view, gives the subview count.
    const auto& subviews = view.subviews();
    if (!dynamic_cast<TableView*>(&view)) return subviews.size();
    for (size_t i = subviews.size(); i > 0; --i)
        if (dynamic_cast<TableViewCell*>(subviews[i - 1].get())) return i;
    return subviews.size();
}

} // namespace

void Renderer::drawView(View& view) {
    if (!isDrawn(view)) return;
    Rect frame = view.frame();
    // The bounds start at the origin; the scroll offset is applied later by a translation.
    Rect bounds{0, 0, view.bounds().width(), view.bounds().height()};
    double alpha = drawnAlpha(view);

    // The saved cell text colour is put back at the end, so a Blue-selected cell's colour reaches
    // only its own subtree.
    std::optional<Color> outerCellTextColor = cellTextColor_;
    context_.saveState();
    context_.translate(frame.x(), frame.y());
    context_.scale(view.transformScale(), view.transformScale());
    // Alpha multiplies down the tree, including a disabled control's halving.
    context_.setAlpha(context_.state().alpha * alpha);
    drawShadow(view, bounds);
    drawBackground(view, bounds);
    drawContent(view, bounds);
    view.displayIfNeeded();
    view.draw(context_, bounds);

    bool scrolls = dynamic_cast<ScrollView*>(&view) != nullptr;
    // The clip is set after the view's own painting, so it limits only subviews and the overlay.
    // Scroll views always clip.
    if (view.clipsToBounds() || scrolls) context_.clip(bounds);
    context_.saveState();
    // The inner state shifts content by the scroll offset. It is restored before drawOverlay, so
    // overlays stay fixed to the view.
    context_.translate(-view.bounds().x(), -view.bounds().y());
    drawContentSpace(view, false);
    Rect visible = view.bounds();
    const auto& subviews = view.subviews();
    // What a view draws above its subviews goes above its own parts (a table's separators over
    // its cells) but under what was laid over them (a wait's panel over the table).
    const size_t above = ownPartsEnd(view);
    for (size_t i = 0; i < subviews.size(); ++i) {
        // The table's upper layer goes just before the first subview after the last cell. When
        // that position is past the end, the call after the loop draws it instead.
        if (i == above) drawContentSpace(view, true);
        const auto& sub = subviews[i];
        // A scroll view's content out of sight is not drawn.
        if (scrolls) {
            // Subviews wholly outside the visible bounds are skipped; one that touches an edge is
            // still drawn.
            Rect f = sub->frame();
            if (f.maxY() < visible.minY() || f.minY() > visible.maxY() || f.maxX() < visible.minX() ||
                f.minX() > visible.maxX())
                continue;
        }
        drawView(*sub);
    }
    if (above >= subviews.size()) drawContentSpace(view, true);
    context_.restoreState();
    drawOverlay(view, bounds);
    context_.restoreState();
    cellTextColor_ = outerCellTextColor;
}

// Five rounded rings are filled, largest first, each at a fifth of the opacity, so the shadow
// thickens toward the rectangle. Example: blur 20 grows the rings by 20, 16, 12, 8 and 4. Blur is
// at least 1.
void Renderer::drawSoftShadow(const Rect& rect, double radius, Size offset, double blur, double opacity) {
    Rect base = rect.offsetBy(offset.width, offset.height);
    constexpr int steps = 5;
    blur = std::max(1.0, blur);
    for (int i = steps; i >= 1; --i) {
        double grow = blur * i / steps;
        context_.setFillColor(Color(0, 0, 0, opacity / steps));
        context_.fillRoundedRect(base.insetBy(-grow / 2, -grow / 2), radius + grow / 2);
    }
}

void Renderer::drawShadow(const View& view, const Rect& bounds) {
    const Shadow& shadow = view.shadow();
    // A view whose shadow opacity is 0 or less gets no shadow.
    if (shadow.opacity > 0) drawSoftShadow(bounds, view.cornerRadius(), shadow.offset, shadow.radius, shadow.opacity);
}

void Renderer::drawBackground(View& view, const Rect& bounds) {
    std::optional<Color> color = backgroundFill(view);
    if (!color) return;
    std::optional<std::vector<Rect>> showing = partsShowing(view, bounds);
    // An empty list means subviews cover every pixel, so no fill is needed. A nullopt means the
    // whole bounds must be filled.
    if (showing && showing->empty()) return;
    context_.setFillColor(*color);
    if (view.cornerRadius() > 0) context_.fillRoundedRect(bounds, view.cornerRadius());
    else if (!showing || color->patternImage()) context_.fillRect(bounds);
    else fillShowingParts(*showing, bounds);
}

std::optional<std::vector<Rect>> Renderer::partsShowing(View& view, const Rect& bounds) const {
    const GraphicsState& state = context_.state();
    // A clip across pixels lets part of each edge pixel through, to the fill and to what covers it.
    if (state.clip && pixelsInside(*state.clip) != *state.clip) return std::nullopt;
    const bool clips = view.clipsToBounds() || dynamic_cast<ScrollView*>(&view);
    std::vector<Rect> covers;
    for (const auto& sub : view.subviews()) {
        if (!fillsItsFrame(*sub, state.alpha)) continue;
        // Each subview's frame is moved into bounds coordinates and clipped when the view clips.
        // Only the whole device pixels it covers count.
        Rect frame = sub->frame().offsetBy(-view.bounds().x(), -view.bounds().y());
        if (clips) frame = intersect(frame, bounds);
        if (Rect inside = pixelsInside(state.toDevice(frame)); !inside.isEmpty()) covers.push_back(inside);
    }
    if (covers.empty()) return std::nullopt;
    // The result is in device pixels: every pixel the bounds touch, less the covered ones.
    return uncovered(pixelsTouched(state.toDevice(bounds)), covers);
}

void Renderer::fillShowingParts(const std::vector<Rect>& parts, const Rect& bounds) {
    // Each part is whole pixels but where it meets the edge of the bounds, so every pixel is
    // covered as much as a fill of the whole bounds covers it.
    const GraphicsState& state = context_.state();
    // Parts are clipped to the exact device bounds, then mapped back through the inverse translate
    // and scale. Example: scale 2 and translateX 10 map device x 30 to (30 - 10) / 2 = 10.
    const Rect whole = state.toDevice(bounds);
    Path path;
    for (const Rect& part : parts) {
        Rect r = intersect(part, whole);
        if (r.isEmpty()) continue;
        path.addRect({(r.x() - state.translateX) / state.scaleX, (r.y() - state.translateY) / state.scaleY,
                      r.width() / state.scaleX, r.height() / state.scaleY});
    }
    context_.fillPath(path);
}

void Renderer::drawContent(View& view, const Rect& bounds) {
    // The first matching type draws and returns, so a view gets at most one of these.
    if (auto* label = dynamic_cast<Label*>(&view)) return drawLabel(*label, bounds);
    if (auto* button = dynamic_cast<Button*>(&view)) return drawButton(*button, bounds);
    if (auto* field = dynamic_cast<TextField*>(&view)) return drawTextField(*field, bounds);
    if (auto* text = dynamic_cast<TextView*>(&view)) return drawTextView(*text, bounds);
    if (auto* search = dynamic_cast<SearchBar*>(&view)) return drawSearchBar(*search, bounds);
    if (auto* slider = dynamic_cast<Slider*>(&view)) return drawSlider(*slider, bounds);
    if (auto* segments = dynamic_cast<SegmentedControl*>(&view)) return drawSegmentedControl(*segments, bounds);
    if (auto* picker = dynamic_cast<PickerView*>(&view)) return drawPicker(*picker, bounds);
    if (auto* spinner = dynamic_cast<ActivitySpinner*>(&view)) return drawSpinner(*spinner, bounds);
    if (auto* toolbar = dynamic_cast<Toolbar*>(&view)) return drawToolbar(*toolbar, bounds);
    if (auto* cell = dynamic_cast<TableViewCell*>(&view)) return drawCell(*cell, bounds);
    if (auto* image = dynamic_cast<ImageView*>(&view)) {
        if (image->image()) context_.drawImage(*image->image(), bounds);
    }
}

void Renderer::drawContentSpace(View& view, bool aboveSubviews) {
    // Only tables have layers drawn below and above their cells; any other view returns here.
    auto* table = dynamic_cast<TableView*>(&view);
    if (!table) return;
    if (aboveSubviews) drawTableDecorations(*table);
    else drawTableGroups(*table);
}

void Renderer::drawOverlay(View& view, const Rect& bounds) {
    // A table's overlay is its index strip, and the return means a table never draws a navigation
    // bar. Other views draw one when their controller is a navigation controller with its bar
    // shown.
    if (auto* table = dynamic_cast<TableView*>(&view)) return drawIndexStrip(*table, bounds);
    if (auto it = owners_.find(&view); it != owners_.end())
        if (auto* nav = dynamic_cast<NavigationController*>(it->second); nav && !nav->isNavigationBarHidden())
            drawNavigationBar(*nav, bounds);
}

} // namespace tavlo::ui::render
