#include "DialogResources.h"

#include "DialogTemplates.h"

namespace resources {
namespace {

const ui::DialogTemplate* const kTemplates[] = {
    &kErrorDialog,
    &kConvertDialog,
};

} // namespace

const ui::DialogTemplate* FindDialogTemplate(std::wstring_view name)
{
    for (const ui::DialogTemplate* dialogTemplate : kTemplates) {
        if (dialogTemplate->name == name) {
            return dialogTemplate;
        }
    }
    return nullptr;
}

} // namespace resources
