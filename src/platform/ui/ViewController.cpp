/*
 * Gives a screen controller its lazy view, its place among parents, modal presentation and the
 * appearance lifecycle. view() makes the view on first use: loadView builds it from the interface
 * registry or as a blank white screen-sized view, then viewDidLoad runs. Presentation always hangs
 * off the outermost ancestor, which owns the presented controller through presented_ while that
 * controller points back through the raw presenting_; dismiss takes apart the whole chain above
 * that host. Appearance runs Disappeared, Appearing, Appeared, Disappearing; begin and end calls
 * come in pairs and both pass down to the visible children.
 */
#include "platform/ui/ViewController.h"

#include "platform/foundation/Error.h"
#include "platform/ui/Application.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"

namespace tavlo::ui {

namespace {

bool isPhone() {
    Application* app = Application::current();
    // With no application running, the idiom counts as a phone.
    return !app || app->idiom() == DeviceIdiom::Phone;
}

// A form sheet on a tablet: 540 by 620 points in the middle of the window.
Rect formSheetFrame(const Rect& window) {
    // In a 1024 by 768 window this gives 540 by 620 at (242, 74); a smaller window caps the sheet
    // at its own size.
    double w = std::min(540.0, window.width()), h = std::min(620.0, window.height());
    return {(window.width() - w) / 2, (window.height() - h) / 2, w, h};
}

} // namespace

ViewController::ViewController(std::string interfaceName) : interfaceName_(std::move(interfaceName)) {}

ViewController::~ViewController() {
    // Clears the presented controller's raw back pointer so it does not outlive this controller.
    if (presented_ && presented_->presenting_ == this) presented_->presenting_ = nullptr;
}

std::shared_ptr<View> ViewController::view() {
    if (!view_) {
        loadView();
        // An override of loadView must set the view, or the first call to view() throws.
        if (!view_) throw InconsistencyError("loadView made no view");
        viewDidLoad();
    }
    return view_;
}

void ViewController::loadView() {
    if (!interfaceName_.empty()) {
        view_ = InterfaceRegistry::shared().build(interfaceName_, *this);
        return;
    }
    view_ = std::make_shared<View>(screenFrame());
    view_->setBackgroundColor(Color::white());
}

void ViewController::setTitle(std::optional<std::string> title) {
    title_ = title;
    navigationItem_.setTitle(std::move(title));
}

void ViewController::setToolbarItems(BarItems items, bool) {
    toolbarItems_ = std::move(items);
    if (NavigationController* nav = navigationController()) nav->refreshToolbar();
}

void ViewController::connect(std::string name, std::shared_ptr<View> view) {
    outlets_[std::move(name)] = std::move(view);
}

View* ViewController::outlet(std::string_view name) const {
    // The transparent comparator lets a string_view look up the map without building a string.
    auto it = outlets_.find(name);
    return it == outlets_.end() ? nullptr : it->second.get();
}

NavigationController* ViewController::navigationController() const {
    for (ViewController* p = parent_; p; p = p->parent_)
        if (auto* nav = dynamic_cast<NavigationController*>(p)) return nav;
    return nullptr;
}

SplitViewController* ViewController::splitViewController() const {
    for (ViewController* p = parent_; p; p = p->parent_)
        if (auto* split = dynamic_cast<SplitViewController*>(p)) return split;
    return nullptr;
}

ViewController& ViewController::rootAncestor() {
    ViewController* c = this;
    while (c->parent_) c = c->parent_;
    return *c;
}

ViewController* ViewController::presentingViewController() const {
    // Only the outermost container keeps a presenting_ link, so every controller inside it answers
    // through that one.
    return const_cast<ViewController*>(this)->rootAncestor().presenting_;
}

ViewController* ViewController::presentedViewController() const {
    for (const ViewController* c = this; c; c = c->parent_)
        if (c->presented_) return c->presented_.get();
    return nullptr;
}

void ViewController::present(std::shared_ptr<ViewController> controller, bool animated, Completion completion) {
    if (!controller) return;
    ViewController& host = rootAncestor();
    // Each host presents at most one controller at a time; presenting from a deeper level of the
    // chain means calling present on the presented controller.
    if (host.presented_) throw InconsistencyError("A controller that already presents another cannot present a second");
    host.presented_ = controller;
    controller->presenting_ = &host;
    // Only a host whose view is in a window and is not hidden gets the new view installed and the
    // appearance calls; otherwise just the links are set. The completion runs in both cases.
    Window* window = host.isViewLoaded() ? host.view_->window() : nullptr;
    if (window && host.appearance_ != Appearance::Disappeared) {
        // On a phone every presentation covers the window; a form sheet shows as a centred sheet
        // only on a tablet.
        bool covers = controller->presentationStyle_ == ModalPresentationStyle::FullScreen || isPhone();
        auto view = controller->view();
        view->setFrame(covers ? window->bounds() : formSheetFrame(window->bounds()));
        view->setAutoresizingMask(covers ? Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight
                                         : Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin |
                                               Autoresizing::FlexibleTopMargin | Autoresizing::FlexibleBottomMargin);
        window->addSubview(view);
        // The host's will-disappear comes before the new controller's will-appear, and the
        // did-calls follow in the same order. A form sheet leaves the host on screen, so the host
        // gets no calls.
        if (covers) host.beginAppearanceTransition(false, animated);
        controller->beginAppearanceTransition(true, animated);
        if (covers) host.endAppearanceTransition();
        controller->endAppearanceTransition();
    }
    if (completion) completion();
}

void ViewController::dismiss(bool animated, Completion completion) {
    ViewController& root = rootAncestor();
    // Works from either side: a root that presents something is the host, otherwise the controller
    // that presented this root is.
    ViewController* host = root.presented_ ? &root : root.presenting_;
    if (!host || !host->presented_) return;

    std::vector<std::shared_ptr<ViewController>> chain; // bottom first
    // Collects every presented controller in the chain, since dismissing a lower one takes all
    // those above it too.
    for (auto c = host->presented_; c; c = c->presented_) chain.push_back(c);
    // The host reappears only if a covering presentation hid it and its view is still in a window.
    bool uncovers = host->appearance_ == Appearance::Disappeared && host->isViewLoaded() && host->view_->window();
    // The topmost controller is told first that it will disappear.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->beginAppearanceTransition(false, animated);
    if (uncovers) host->beginAppearanceTransition(true, animated);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        (*it)->endAppearanceTransition();
        // The views leave the window only after did-disappear has run.
        if ((*it)->isViewLoaded()) (*it)->view_->removeFromSuperview();
    }
    if (uncovers) host->endAppearanceTransition();
    for (auto& c : chain) {
        c->presenting_ = nullptr;
        c->presented_.reset();
        // The links are cut both ways, and each controller is kept until the loop goes idle
        // because one of them may be running this dismiss.
        releaseLater(c);
    }
    host->presented_.reset();
    if (completion) completion();
    if (Application* app = Application::current()) app->updateInterfaceOrientation();
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    // Beginning the same direction twice does nothing; a controller that is Disappearing counts as
    // off screen, so it can turn back to appearing.
    if (appearing == isOnScreen()) return;
    // Loads the view, if needed, before viewWillAppear runs.
    if (appearing) view();
    appearance_ = appearing ? Appearance::Appearing : Appearance::Disappearing;
    transitionAnimated_ = animated;
    if (appearing) viewWillAppear(animated);
    else viewWillDisappear(animated);
    for (ViewController* child : visibleChildren()) child->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(transitionAnimated_);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(transitionAnimated_);
    } else {
        // An end with no begin before it changes nothing and does not reach the children.
        return;
    }
    for (ViewController* child : visibleChildren()) child->endAppearanceTransition();
}

ViewController* ViewController::visibleViewController() {
    // A presented controller comes before any child; among the children the last one counts as the
    // front.
    if (presented_) return presented_->visibleViewController();
    auto children = visibleChildren();
    return children.empty() ? this : children.back()->visibleViewController();
}

Rect ViewController::screenFrame() {
    Application* app = Application::current();
    return app ? app->device().screenBounds(app->interfaceOrientation()) : Rect(0, 0, 320, 480);
}

void ViewController::releaseLater(std::shared_ptr<ViewController> controller) {
    // Without an application nothing holds the controller, so it goes as soon as the last other
    // owner lets go.
    if (Application* app = Application::current()) app->releaseLater(std::move(controller));
}

uint32_t ViewController::supportedInterfaceOrientations() const {
    return isPhone() ? OrientationMask::AllButUpsideDown : OrientationMask::All;
}

InterfaceOrientation ViewController::interfaceOrientation() const {
    Application* app = Application::current();
    return app ? app->interfaceOrientation() : InterfaceOrientation::Portrait;
}

void ViewController::didRotate(InterfaceOrientation from) {
    for (ViewController* child : visibleChildren()) child->didRotate(from);
    // Rotation reaches the presented controller as well as the visible children.
    if (presented_) presented_->didRotate(from);
}

void ViewController::setEditing(bool editing, bool) {
    editing_ = editing;
    if (editItem_) {
        editItem_->setSystemItem(editing ? SystemItem::Done : SystemItem::Edit);
        editItem_->setStyle(editing ? BarButtonStyle::Done : BarButtonStyle::Bordered);
    }
}

std::shared_ptr<BarButtonItem> ViewController::editButtonItem() {
    if (!editItem_) {
        // The item belongs to this controller, so its action holds only a weak reference; when the
        // controller is not owned by a shared_ptr the weak pointer is empty and a tap does
        // nothing.
        std::weak_ptr<ViewController> weak = weak_from_this();
        editItem_ = BarButtonItem::system(editing_ ? SystemItem::Done : SystemItem::Edit, [weak](BarButtonItem&) {
            if (auto self = weak.lock()) self->setEditing(!self->isEditing(), true);
        });
        editItem_->setStyle(editing_ ? BarButtonStyle::Done : BarButtonStyle::Bordered);
    }
    return editItem_;
}

} // namespace tavlo::ui
