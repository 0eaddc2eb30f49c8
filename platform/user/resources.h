// The program's resources as the platform finds them: dialog templates, the
// string table and icons, compiled from the resource script by tools/rc
// into constant tables that register themselves here when the program
// starts (the generated object runs one registration at static
// initialisation; linking plonkade_resources is all a program does).
//
// The program is the only module that carries resources, so lookups take
// the instance handle for the shape of the API and do not compare it.
// Registered tables are immutable program data: a platform reset between
// tests leaves them in place.
#pragma once

#include <windows.h>

#include <stdint.h>

namespace user {

// One control of a dialog template, after the resource compiler applied the
// statement's default styles (WS_CHILD | WS_VISIBLE and the statement's
// own). Coordinates are dialog units.
struct ResourceDialogItem {
    const char* className;  // "BUTTON", "EDIT", "STATIC" or a class name
    uint32_t style;
    uint32_t exStyle;
    int16_t x, y, cx, cy;
    int id;               // -1 for controls without one
    const char* text;     // window text, or NULL when textResource is used
    int textResource;     // resource id given as the text (an ICON's image), else -1
};

struct ResourceDialog {
    int id;
    uint32_t style;
    uint32_t exStyle;
    int16_t x, y, cx, cy;
    const char* caption;
    const char* className;  // NULL: the dialog class
    int pointSize;          // with DS_SETFONT
    const char* faceName;   // with DS_SETFONT
    const ResourceDialogItem* items;
    int itemCount;
};

struct ResourceString {
    int id;
    const char* text;
};

// One image of an icon, straight (not premultiplied) 0xAARRGGBB, rows top
// to bottom.
struct ResourceIconImage {
    int width, height;
    const uint32_t* argb;
};

struct ResourceIcon {
    int id;
    const ResourceIconImage* images;
    int imageCount;
};

struct ResourceVersionString {
    const char* name;  // "FileDescription", "ProductVersion", ...
    const char* value;
};

// VERSIONINFO as the script gives it: the fixed part (VS_FIXEDFILEINFO's
// fields, versions as their four parts), the strings of its one language
// block and the language and code page of its translation.
struct ResourceVersion {
    uint16_t fileVersion[4];
    uint16_t productVersion[4];
    uint32_t fileFlagsMask, fileFlags, fileOS, fileType, fileSubtype;
    const char* block;  // "040904B0"
    int language, codePage;
    const ResourceVersionString* strings;
    int stringCount;
};

// The version record and the manifest ride along for the program's
// description; nothing on this platform reads them.
struct ModuleResources {
    const ResourceDialog* dialogs;
    int dialogCount;
    const ResourceString* strings;
    int stringCount;
    const ResourceIcon* icons;
    int iconCount;
    const ResourceVersion* version;  // NULL without VERSIONINFO
    const char* manifest;            // the RT_MANIFEST text, or NULL
};

// Makes the tables the program's resources. The last registration wins;
// NULL removes them.
void RegisterModuleResources(const ModuleResources* resources);

// Finds a resource by ordinal (MAKEINTRESOURCE(id)) or by "#id" text.
// NULL when the program has no such resource.
const ResourceDialog* FindDialogResource(LPCSTR name);
const ResourceIcon* FindIconResource(LPCSTR name);
const char* FindStringResource(UINT id);
const ResourceVersion* FindVersionResource();
const char* FindManifestResource();

// The icon behind a handle from LoadIconA (the program's icons and the
// platform's own), or NULL for anything else.
const ResourceIcon* IconFromHandle(HICON icon);

// The image of an icon that suits a square of `size` pixels: the exact
// size, else the smallest larger one, else the largest. NULL for an icon
// without images.
const ResourceIconImage* PickIconImage(const ResourceIcon* icon, int size);

}  // namespace user
