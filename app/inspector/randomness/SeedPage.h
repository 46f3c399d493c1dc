// The Seed page: where the registry seed came from and how it seeds ISAAC.
#pragma once

class QWidget;
class TPageContext;

QWidget* CreateSeedPage(TPageContext& context);
