// The standard macOS menu bar. Needs AppKit only. Every item sends a standard action up the
// responder chain (the web view answers the editing ones, so copy and paste work in the page's
// fields), except two: About, which shows the standard panel with the product's name and version
// even when the program runs outside its bundle, and View › Reload, which loads the page afresh.

#import "platform/macos/shell/shell_parts.hpp"

#include <string>

namespace {

NSString* text(const std::string& value) {
  NSString* converted = [NSString stringWithUTF8String:value.c_str()];
  return converted != nil ? converted : @"";
}

}  // namespace

// The About item's target, holding what the panel shows.
@interface NVAboutPanel : NSObject
- (instancetype)initWithName:(NSString*)name
                     version:(NSString*)version
                 description:(NSString*)description;
- (void)show:(id)sender;
@end

@implementation NVAboutPanel {
  NSString* _name;
  NSString* _version;
  NSString* _description;
}

- (instancetype)initWithName:(NSString*)name
                     version:(NSString*)version
                 description:(NSString*)description {
  if ((self = [super init])) {
    _name = [name copy];
    _version = [version copy];
    _description = [description copy];
  }
  return self;
}

- (void)show:(id)sender {
  (void)sender;
  NSAttributedString* credits = [[NSAttributedString alloc] initWithString:_description];
  [NSApp orderFrontStandardAboutPanelWithOptions:@{
    NSAboutPanelOptionApplicationName : _name,
    NSAboutPanelOptionApplicationVersion : _version,
    // The build number in brackets after the version: the program has none.
    NSAboutPanelOptionVersion : @"",
    NSAboutPanelOptionCredits : credits,
  }];
  [NSApp activateIgnoringOtherApps:YES];
}

@end

// The Reload item's target: the page can be gone from the responder chain (the failure text
// stands in its place), so the item names its target rather than asking the chain.
@interface NVPageReloader : NSObject
- (void)reload:(id)sender;
@end

@implementation NVPageReloader

- (void)reload:(id)sender {
  (void)sender;
  nodvane::platform::cocoa_shell::reload_page();
}

@end

namespace nodvane::platform::cocoa_shell {
namespace {

NSMenu* add_menu(NSMenu* bar, NSString* title) {
  NSMenuItem* holder = [[NSMenuItem alloc] initWithTitle:title action:nullptr keyEquivalent:@""];
  NSMenu* menu = [[NSMenu alloc] initWithTitle:title];
  holder.submenu = menu;
  [bar addItem:holder];
  return menu;
}

NSMenuItem* add_item(NSMenu* menu, NSString* title, SEL action, NSString* key,
                     NSEventModifierFlags modifiers = NSEventModifierFlagCommand) {
  NSMenuItem* item = [menu addItemWithTitle:title action:action keyEquivalent:key];
  item.keyEquivalentModifierMask = modifiers;
  return item;
}

void add_separator(NSMenu* menu) {
  [menu addItem:[NSMenuItem separatorItem]];
}

void add_application_menu(NSMenu* bar, const ShellDefinition& definition) {
  NSString* name = text(definition.product_name);
  // The bar shows the application's own name (from its bundle) over this menu, not this title.
  NSMenu* menu = add_menu(bar, name);

  // The menu item does not retain its target; the panel lives as long as the process.
  static NVAboutPanel* about = nil;
  about = [[NVAboutPanel alloc] initWithName:name
                                     version:text(definition.version)
                                 description:text(definition.description)];
  NSMenuItem* about_item =
      add_item(menu, [@"About " stringByAppendingString:name], @selector(show:), @"", 0);
  about_item.target = about;
  add_separator(menu);

  NSMenu* services = [[NSMenu alloc] initWithTitle:@"Services"];
  NSMenuItem* services_item = add_item(menu, @"Services", nullptr, @"", 0);
  services_item.submenu = services;
  NSApp.servicesMenu = services;
  add_separator(menu);

  add_item(menu, [@"Hide " stringByAppendingString:name], @selector(hide:), @"h");
  add_item(menu, @"Hide Others", @selector(hideOtherApplications:), @"h",
           NSEventModifierFlagCommand | NSEventModifierFlagOption);
  add_item(menu, @"Show All", @selector(unhideAllApplications:), @"", 0);
  add_separator(menu);
  add_item(menu, [@"Quit " stringByAppendingString:name], @selector(terminate:), @"q");
}

void add_file_menu(NSMenu* bar) {
  NSMenu* menu = add_menu(bar, @"File");
  add_item(menu, @"Close Window", @selector(performClose:), @"w");
}

void add_edit_menu(NSMenu* bar) {
  NSMenu* menu = add_menu(bar, @"Edit");
  // The window's undo manager answers these; AppKit declares them in no public header.
  add_item(menu, @"Undo", NSSelectorFromString(@"undo:"), @"z");
  add_item(menu, @"Redo", NSSelectorFromString(@"redo:"), @"z",
           NSEventModifierFlagCommand | NSEventModifierFlagShift);
  add_separator(menu);
  add_item(menu, @"Cut", @selector(cut:), @"x");
  add_item(menu, @"Copy", @selector(copy:), @"c");
  add_item(menu, @"Paste", @selector(paste:), @"v");
  add_item(menu, @"Paste and Match Style", @selector(pasteAsPlainText:), @"v",
           NSEventModifierFlagCommand | NSEventModifierFlagOption | NSEventModifierFlagShift);
  // "delete" is a C++ keyword, so the selector is named by its text.
  add_item(menu, @"Delete", NSSelectorFromString(@"delete:"), @"", 0);
  add_item(menu, @"Select All", @selector(selectAll:), @"a");
}

void add_view_menu(NSMenu* bar) {
  NSMenu* menu = add_menu(bar, @"View");
  // The menu item does not retain its target; the reloader lives as long as the process.
  static NVPageReloader* reloader = nil;
  reloader = [[NVPageReloader alloc] init];
  NSMenuItem* reload = add_item(menu, @"Reload", @selector(reload:), @"r");
  reload.target = reloader;
  add_separator(menu);
  add_item(menu, @"Enter Full Screen", @selector(toggleFullScreen:), @"f",
           NSEventModifierFlagCommand | NSEventModifierFlagControl);
}

void add_window_menu(NSMenu* bar) {
  NSMenu* menu = add_menu(bar, @"Window");
  add_item(menu, @"Minimize", @selector(performMiniaturize:), @"m");
  add_item(menu, @"Zoom", @selector(performZoom:), @"", 0);
  add_separator(menu);
  add_item(menu, @"Bring All to Front", @selector(arrangeInFront:), @"", 0);
  // AppKit lists the open windows below these items.
  NSApp.windowsMenu = menu;
}

void add_help_menu(NSMenu* bar) {
  // AppKit puts its search field into the Help menu; the program has no help book.
  NSApp.helpMenu = add_menu(bar, @"Help");
}

}  // namespace

NSMenu* create_main_menu(const ShellDefinition& definition) {
  NSMenu* bar = [[NSMenu alloc] initWithTitle:@""];
  add_application_menu(bar, definition);
  add_file_menu(bar);
  add_edit_menu(bar);
  add_view_menu(bar);
  add_window_menu(bar);
  add_help_menu(bar);
  return bar;
}

}  // namespace nodvane::platform::cocoa_shell
