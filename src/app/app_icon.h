// The program's icon, drawn at run time: a dated frame of film.
#pragma once

#include <QIcon>

namespace quarvix {

QIcon AppIcon();

}  // namespace quarvix
