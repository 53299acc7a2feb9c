#pragma once
// What assistive technology reads from a picker (LookupComboBox): a combo box whose name
// is its accessible name (the caption of its label) and whose value is the text it shows.
// The picker announces every change of that text with a value-change event.

namespace vavo {

/// Registers the picker's accessible interface with Qt; safe to call more than once.
void installPickerAccessibility();

} // namespace vavo
