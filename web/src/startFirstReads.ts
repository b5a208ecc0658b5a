// Imported first by the page's entry, so that the first reads go out before the rest of the script
// is evaluated.
import { startFirstReads } from './data/firstReads';

startFirstReads();
