/* A database of version 140 built before the fuel orders' marks named their workplace and kept
   their steps and note: adds "Workplace" and "Note" to "flOrderMarks", widens "Marks" and adds
   the workplace's index, as 03-forecourt.sql declares them. Each is made only when missing, so
   the script may run on any database of version 140, once or again. */
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'flOrderMarks' AND RDB$FIELD_NAME = 'Workplace')) THEN
    EXECUTE STATEMENT 'ALTER TABLE "flOrderMarks" ADD "Workplace" VARCHAR(15)';
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'flOrderMarks' AND RDB$FIELD_NAME = 'Note')) THEN
    EXECUTE STATEMENT 'ALTER TABLE "flOrderMarks" ADD "Note" VARCHAR(200)';
  IF (EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE
              WHERE rf.RDB$RELATION_NAME = 'flOrderMarks' AND rf.RDB$FIELD_NAME = 'Marks' AND f.RDB$CHARACTER_LENGTH < 4000)) THEN
    EXECUTE STATEMENT 'ALTER TABLE "flOrderMarks" ALTER COLUMN "Marks" TYPE VARCHAR(4000)';
END^
COMMIT^
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IX_flOrderMarks_Workplace')) THEN
    EXECUTE STATEMENT 'CREATE INDEX "IX_flOrderMarks_Workplace" ON "flOrderMarks" ("Workplace", "Done")';
END^
SET TERM ; ^
