#pragma once

#include "TVXDragAndDrop.h"

#include <QtGlobal>

// The function-key editor's wire strings, names and bounds, in one place.
namespace FunctionKeyEditorConstants {

// The one set the editor loads, saves and copies to a phone.
inline constexpr const char *FunctionKeySetID = "0";
// The id of a key the server has not stored yet.
inline constexpr const char *NewFunctionKeyID = "-1";
// Posted by the editor model after every assignment of its slot list (object: the model).
inline constexpr const char *FunctionKeysDidChangeNotification = "FunctionKeysEditorViewModelFunctionKeysDidChangeNotification";
// The translation context of the editor's texts.
inline constexpr const char *TranslationContext = "FunctionKeysEditing";

// Drag types: a slot of the editor's grid (content: the key's id) and a kind from the palette (its raw value).
inline constexpr const char *FunctionKeyPasteboardType = TVXFunctionKeyEditorFunctionKeyPasteboardType;
inline constexpr const char *FunctionKeyTypePasteboardType = TVXFunctionKeyTypePasteboardType;

// A key whose position is at or above this gets no slot: a hostile position must not make the slot list huge.
inline constexpr qint64 MaxSlotCount = 10000;
// A key name typed into the grid is cut to this many characters.
inline constexpr int MaxNameLength = 100;
// The park-and-orbit numbers are "00" ... "99".
inline constexpr int ParkAndOrbitNumberCount = 100;

} // namespace FunctionKeyEditorConstants
