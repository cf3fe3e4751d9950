#include "destinations/areadestination.h"

AreaDestination::AreaDestination(int type, WorkContext *context)
    : QObject(nullptr)
    , m_type(type)
    , m_context(context)
{
}
