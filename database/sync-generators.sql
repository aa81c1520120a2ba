/* Run last by the builder: every generator stands at or beyond the keys already in its
   table, so that no drawn key meets a seeded one. Goods groups count downwards. */
SET TERM ^ ;
EXECUTE BLOCK AS
DECLARE VARIABLE g VARCHAR(63);
DECLARE VARIABLE t VARCHAR(63);
DECLARE VARIABLE k VARCHAR(63);
DECLARE VARIABLE mx BIGINT;
DECLARE VARIABLE cur BIGINT;
BEGIN
  FOR SELECT g, t, k FROM (
        SELECT 'sysGenUserID' g, 'sysUsers' t, 'UserID' k FROM RDB$DATABASE
        UNION ALL SELECT 'sysGenSessionID', 'sysSessions', 'SessionID' FROM RDB$DATABASE
        UNION ALL SELECT 'sysGenLocalSessionsID', 'sysLocalSessions', 'LocalSessionID' FROM RDB$DATABASE
        UNION ALL SELECT 'sysGenWorkbenchsID', 'sysWorkbenchs', 'WorkbenchID' FROM RDB$DATABASE
        UNION ALL SELECT 'sysGenUserLawID', 'sysUsersLaw', 'UserLawID' FROM RDB$DATABASE
        UNION ALL SELECT 'dcGenFuelID', 'dcFuels', 'FuelID' FROM RDB$DATABASE
        UNION ALL SELECT 'dcGenTankID', 'dcTanks', 'TankID' FROM RDB$DATABASE
        UNION ALL SELECT 'dcGenPumpID', 'dcPumps', 'PumpID' FROM RDB$DATABASE
        UNION ALL SELECT 'dcGenHoseID', 'dcHoses', 'HoseID' FROM RDB$DATABASE
        UNION ALL SELECT 'dcGenDuctID', 'dcDucts', 'DuctID' FROM RDB$DATABASE
        UNION ALL SELECT 'dcGenPaymentModeID', 'dcPaymentModes', 'PaymentModeID' FROM RDB$DATABASE
        UNION ALL SELECT 'dcGenPartnerID', 'dcPartners', 'PartnerID' FROM RDB$DATABASE
        UNION ALL SELECT 'dcGenAgentID', 'dcAgents', 'AgentID' FROM RDB$DATABASE
        UNION ALL SELECT 'dcGenAgentExclusionID', 'dcAgentExclusions', 'AgentExclusionID' FROM RDB$DATABASE
        UNION ALL SELECT 'dcGenFirmID', 'dcFirms', 'FirmID' FROM RDB$DATABASE
        UNION ALL SELECT 'dcGenStorageID', 'dcStorages', 'StorageID' FROM RDB$DATABASE
        UNION ALL SELECT 'dcGenNdsID', 'dcNds', 'NdsID' FROM RDB$DATABASE
        UNION ALL SELECT 'dcGenNpID', 'dcNp', 'NpID' FROM RDB$DATABASE
        UNION ALL SELECT 'dcGenUnitID', 'dcUnits', 'UnitID' FROM RDB$DATABASE
        UNION ALL SELECT 'dcGenPriceID', 'dcPrices', 'PriceID' FROM RDB$DATABASE
        UNION ALL SELECT 'dcGenItemID', 'dcItems', 'ItemID' FROM RDB$DATABASE
        UNION ALL SELECT 'dcGenItemUnitID', 'dcItemUnits', 'ItemUnitID' FROM RDB$DATABASE
        UNION ALL SELECT 'dcGenItemPriceID', 'dcItemPrices', 'ItemPriceID' FROM RDB$DATABASE
        UNION ALL SELECT 'dcGenItemSetID', 'dcItemSets', 'ItemSetID' FROM RDB$DATABASE
        UNION ALL SELECT 'trGenItemRestHID', 'trItemRestH', 'ItemRestHID' FROM RDB$DATABASE
        UNION ALL SELECT 'trGenItemRestDID', 'trItemRestD', 'ItemRestDID' FROM RDB$DATABASE
        UNION ALL SELECT 'trGenInBillHID', 'trInBillH', 'InBillHID' FROM RDB$DATABASE
        UNION ALL SELECT 'trGenInBillDID', 'trInBillD', 'InBillDID' FROM RDB$DATABASE
        UNION ALL SELECT 'cmGenDebtRestHID', 'cmDebtRestH', 'DebtRestHID' FROM RDB$DATABASE
        UNION ALL SELECT 'cmGenDebtRestDID', 'cmDebtRestD', 'DebtRestDID' FROM RDB$DATABASE
        UNION ALL SELECT 'rgGenItemRestID', 'rgItemRests', 'ItemRestID' FROM RDB$DATABASE
        UNION ALL SELECT 'rgGenDebtID', 'rgDebts', 'DebtID' FROM RDB$DATABASE) AS x (g, t, k)
      INTO :g, :t, :k DO
  BEGIN
    /* Names come from the fixed list above; only metadata names are placed in the text. */
    EXECUTE STATEMENT 'SELECT COALESCE(MAX("' || k || '"), 0) FROM "' || t || '"' INTO :mx;
    EXECUTE STATEMENT 'SELECT GEN_ID("' || g || '", 0) FROM RDB$DATABASE' INTO :cur;
    IF (mx > cur) THEN
      EXECUTE STATEMENT ('SELECT GEN_ID("' || g || '", CAST(? AS BIGINT)) FROM RDB$DATABASE') (mx - cur) INTO :cur;
  END
  mx = (SELECT COALESCE(MIN("ItemsGrpID"), 0) FROM "dcItemsGrps");
  cur = GEN_ID("dcGenItemsGrpID", 0);
  IF (mx < cur) THEN cur = GEN_ID("dcGenItemsGrpID", mx - cur);
END^
SET TERM ; ^
