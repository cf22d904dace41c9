#include "templates/item_data.h"

bool Template::InitTemplates()
{
    return true;
}
