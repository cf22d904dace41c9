#include "driver/output_folder.h"

bool ClearOutputDirectory()
{
    return true;
}
