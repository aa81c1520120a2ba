/* A database of version 140 built before the fuel orders' device marks: adds "flOrderMarks" as
   03-forecourt.sql declares it. Made only when missing, so the script may run once or again. */
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'flOrderMarks')) THEN
  BEGIN
    EXECUTE STATEMENT '
CREATE TABLE "flOrderMarks" (
  "OrderID"   INTEGER NOT NULL,
  "Marks"     VARCHAR(1000),
  "Volume"    NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "Amount"    NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "Price"     NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "DateTime"  TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
  "Done"      SMALLINT DEFAULT 0 NOT NULL,
  CONSTRAINT "PK_flOrderMarks" PRIMARY KEY ("OrderID"),
  CONSTRAINT "FK_flOrderMarks_OrderID" FOREIGN KEY ("OrderID") REFERENCES "flOrders" ("OrderID") ON DELETE CASCADE
)';
    EXECUTE STATEMENT 'CREATE INDEX "IX_flOrderMarks_Done" ON "flOrderMarks" ("Done")';
  END
END^
SET TERM ; ^
