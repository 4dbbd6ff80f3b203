// A class reached only through its static registration: no symbol of this file is referenced.
#include "object/listener.h"

class LinkProbe : public Listener {
    CLASS_PROTOTYPE(LinkProbe);
};

CLASS_DECLARATION(Listener, LinkProbe, nullptr){
    {nullptr, nullptr},
};
