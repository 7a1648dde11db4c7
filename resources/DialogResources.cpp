/*
 * Lists each dialog template once in a static array and returns it as a read-only span.
 */
#include "DialogResources.h"

#include "DialogTemplates.h"

namespace resources {
namespace {

const ui::DialogTemplate* const kTemplates[] = {
    &kErrorDialog,
    &kConvertDialog,
};

} // namespace

std::span<const ui::DialogTemplate* const> DialogTemplates() { return kTemplates; }

} // namespace resources
