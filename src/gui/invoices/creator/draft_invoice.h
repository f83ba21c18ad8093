#pragma once

#include "database/models.h"

#include <vector>

// An invoice as it is being put together, in the form its PDF is written from: nothing of it is stored.
struct DraftInvoice {
    Invoice invoice;
    BillingEntity entity;
    std::vector<LineItem> items;
};
