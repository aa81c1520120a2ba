/*
 * Defines the pointer declared in the header; it starts out null.
 */
#include "core/PaymentSDKUnit.h"

std::shared_ptr<IPublicPMManager> PMManager;
